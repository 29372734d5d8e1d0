#pragma once

// The shared library exports only what is marked OSTREL_API; everything else is built with
// hidden visibility and stays private to the library, free to change between releases.
//
// To make a class part of the public API, declare it in a header under include/ostrel/, include
// this header and mark the class (its members, vtable and type info follow):
//
//     class OSTREL_API DriveBase { ... };
//
// and a free function the same way: `OSTREL_API int frobnicate(Block& vBrick);`. Plain structs
// and enums with only inline members need no mark.
#if defined(__GNUC__) || defined(__clang__)
#define OSTREL_API __attribute__((visibility("default")))
#else
#define OSTREL_API
#endif
