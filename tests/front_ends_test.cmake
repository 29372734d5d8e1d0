# The front-ends reach a brick only through the public API (include/ostrel): no file of the tool,
# the web view, the Python package or the benchmarks includes the library's internals or builds a
# telegram itself. Run as: cmake -DROOT=<source tree> -P front_ends_test.cmake
cmake_minimum_required(VERSION 3.20)

set(lFolders tools server/web python/src python/ostrel bench)
# The USB benchmark measures the USB link itself on a fake bus, below the public API.
set(lExempt bench/usb_fake_bench.cpp)
set(lRules
  "#include \"(protocol|links|devices)/"  "includes the library's internals"
  "send(Direct|System)Command"            "sends a hand-built telegram"
  "Op::k[A-Z]"                            "names an opcode"
  "Bytes::(s|u|low|put)[0-9A-Za-z]*\\("   "decodes or encodes telegram bytes"
)
list(LENGTH lRules lRuleItems)
math(EXPR lLastRule "${lRuleItems} - 1")

set(lFailures "")
set(lChecked 0)
foreach(lFolder IN LISTS lFolders)
  file(GLOB_RECURSE lFiles RELATIVE ${ROOT} ${ROOT}/${lFolder}/*.cpp ${ROOT}/${lFolder}/*.h
    ${ROOT}/${lFolder}/*.py)
  foreach(lFile IN LISTS lFiles)
    if(lFile IN_LIST lExempt)
      continue()
    endif()
    math(EXPR lChecked "${lChecked} + 1")
    file(STRINGS ${ROOT}/${lFile} lLines)
    foreach(lIndex RANGE 0 ${lLastRule} 2)
      math(EXPR lWhyIndex "${lIndex} + 1")
      list(GET lRules ${lIndex} lPattern)
      list(GET lRules ${lWhyIndex} lWhy)
      foreach(lLine IN LISTS lLines)
        if(lLine MATCHES "${lPattern}")
          string(APPEND lFailures "  ${lFile} ${lWhy}: ${lLine}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(lChecked LESS 50)
  message(FATAL_ERROR "only ${lChecked} front-end files found under ${ROOT}: wrong ROOT?")
endif()
if(lFailures)
  message(FATAL_ERROR "front-ends reaching past the public API:\n${lFailures}")
endif()
message(STATUS "${lChecked} front-end files use the public API only")
