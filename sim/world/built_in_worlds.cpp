// The worlds every ostrel carries, written in the world file format (docs/world.md) so that
// each is also an example of it.
#include "world_map.h"

namespace Sim {
namespace {

// Both pointers refer to string literals, which live as long as the program, so nothing here owns
// or frees them.
struct BuiltInWorld {
    const char* name;
    const char* text;
};

// The order here is the order in which builtInWorlds() lists the names. The raw strings keep their
// # lines, so a reader of the text must accept them. Positions depend on one another: in square,
// zone a spans 150 to 350 by 650 to 850, which centres it on the start at 250,750, and the other
// zones sit on their corners likewise. In maze, each inner wall stops 500 short of one side, which
// leaves the passage to the next corridor.
constexpr BuiltInWorld kWorlds[] = {
    {"line",
     R"(# An oval of black tape on a white mat. The robot starts on the line at the near side,
# facing along it anticlockwise; zone half lies on the line at the far side, so a lap is
# --until half,start.
mat 2400 1600 white
oval black 1200 800 900 500 20
wall 0 0 2400 0 2400 1600 0 1600 0 0
zone start 1100 200 200 200
zone half 1100 1200 200 200
start 1200 300 0
)"},
    {"arena",
     R"(# A walled floor with blocks to steer round; zone far lies across it from the start.
mat 2000 2000 white
wall 0 0 2000 0 2000 2000 0 2000 0 0
block 600 500 900 500 900 800 600 800
block 1200 1100 1500 1100 1500 1300 1200 1300
block 400 1300 700 1300 700 1400 400 1400
block 1400 300 1600 300 1600 600 1400 600
zone start 100 100 300 300
zone far 1600 1600 300 300
start 250 250 45
)"},
    {"maze", R"(# Three corridors 500 mm wide, joined at alternate ends: east along the bottom, west
# along the middle, east along the top to the goal.
mat 2000 1500 white
wall 0 0 2000 0 2000 1500 0 1500 0 0
wall 0 500 1500 500
wall 500 1000 2000 1000
area green 1500 1000 2000 1000 2000 1500 1500 1500
zone start 0 0 500 500
zone goal 1500 1000 500 500
start 250 250 0
)"},
    {"sumo", R"(# A white ring with a black edge on a dark floor, and three cans to push out of it.
mat 1600 1600 dark-grey
circle white 800 800 770
circle black 800 800 750 40
can 800 1150 40
can 450 650 40
can 1150 600 40
zone ring 300 300 1000 1000
start 800 800 90
)"},
    {"square",
     R"(# A white mat with a grey grid every 250 mm and a black square of 500 mm, to check that
# four straight legs and four right turns drive a square (ostrel pilot square 500): the robot
# starts on corner a facing along the square's top side, so a lap is --until b,c,d,a.
mat 1000 1000 white
line grey 3 250 0 250 1000
line grey 3 500 0 500 1000
line grey 3 750 0 750 1000
line grey 3 0 250 1000 250
line grey 3 0 500 1000 500
line grey 3 0 750 1000 750
loop black 20 250 250 750 250 750 750 250 750
wall 0 0 1000 0 1000 1000 0 1000 0 0
zone a 150 650 200 200
zone b 650 650 200 200
zone c 650 150 200 200
zone d 150 150 200 200
start 250 750 0
)"},
};

} // namespace

std::vector<std::string> builtInWorlds() {
    std::vector<std::string> lNames;
    for (const BuiltInWorld& lWorld : kWorlds) {
        lNames.emplace_back(lWorld.name);
    }
    return lNames;
}

// The name must match exactly, case included. An unknown name gives an empty string, which no
// built-in world has as its text, so a caller can tell the two apart.
std::string builtInWorldText(const std::string& vName) {
    for (const BuiltInWorld& lWorld : kWorlds) {
        if (vName == lWorld.name) {
            return lWorld.text;
        }
    }
    return "";
}

} // namespace Sim
