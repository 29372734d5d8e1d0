#pragma once

#include "raw_stream.h"

#include <cstdint>
#include <string>

namespace OstrelTest {

/// A system command naming a file: OPEN READ, OPEN WRITE, OPEN WRITE DATA, FIND FIRST, REQUEST
/// FIRST MODULE (size 0: none given).
RawStream::Bytes fileRequest(std::uint8_t vOpcode, const std::string& vName,
                             std::uint32_t vSize = 0);

/// The handle a request opened over `vStream`; -1 when it failed (or no reply came).
int openOver(RawStream& vStream, const RawStream::Bytes& vRequest);

} // namespace OstrelTest
