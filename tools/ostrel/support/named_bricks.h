#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace Cli {

/// A brick given a name of its own in bricks.conf.
struct NamedBrick {
    std::string name;
    /// Its link as shown: without the key.
    std::string uri;
    /// The key its server asks for (`key =`, or a `key=` part of the link); never shown.
    std::string key{};

    /// The link to open: the URI with its key.
    std::string linkUri() const;

    /// The robot it drives, for `ostrel pilot`, as written (empty: not given).
    std::string wheel{}; ///< wheel diameter, mm
    std::string track{}; ///< track width, mm
    std::string left{};  ///< the left wheel's port
    std::string right{}; ///< the right wheel's port
};

/// Where the named bricks are kept: $XDG_CONFIG_HOME/ostrel/bricks.conf, else
/// ~/.config/ostrel/bricks.conf; "" when neither variable is set.
std::string namedBricksPath();

/// Reads bricks.conf: one section per brick, its name in brackets and its link in `link =`,
/// for a served brick whose server asks a key, the key in `key =`; for a robot `ostrel pilot`
/// drives, `wheel =` and `track =` in millimetres and the wheels' ports `left =` and `right =`;
/// `#` and `;` start comments.
///
///     [robbie]
///     link = usb://001653AABBCC
///     wheel = 56
///     track = 114
///     [classroom]
///     link = tcp://teacher.local:8765
///     key = mTwNQ7VhGxEdo6rxLTGQSKNn
///
/// On a line it cannot read, or a name given twice (in any case), sets `vError` to say which
/// lines and returns what came before it.
std::vector<NamedBrick> readNamedBricks(std::istream& vText, std::string& vError);

/// readNamedBricks() on the file at namedBricksPath(); no file gives no bricks and no error.
std::vector<NamedBrick> loadNamedBricks(std::string& vError);

/// The named brick whose name matches in either case, or nullptr.
const NamedBrick* findNamedBrick(const std::vector<NamedBrick>& vBricks, const std::string& vName);

} // namespace Cli
