# SPDX-License-Identifier: MIT
# cmake -DCTEST=ctest -DBUILD_DIR=DIR -P check_timeouts.cmake: fails, naming them, if any test
# of the build tree DIR has no TIMEOUT of its own. Without one a hang runs until CI gives up on
# the whole run, and says nothing of which test it was.
execute_process(COMMAND ${CTEST} --test-dir ${BUILD_DIR} --show-only=json-v1
                OUTPUT_VARIABLE json ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "ctest could not list the tests of ${BUILD_DIR}: ${errors}")
endif()

string(JSON count LENGTH "${json}" tests)
math(EXPR last "${count} - 1")
set(missing "")
foreach(index RANGE ${last})
    string(JSON test GET "${json}" tests ${index})
    string(JSON name GET "${test}" name)
    set(timeout "")
    string(JSON properties ERROR_VARIABLE none GET "${test}" properties)
    if(NOT none)
        string(JSON length LENGTH "${properties}")
        math(EXPR lastProperty "${length} - 1")
        foreach(property RANGE ${lastProperty})
            string(JSON key GET "${properties}" ${property} name)
            if(key STREQUAL "TIMEOUT")
                string(JSON timeout GET "${properties}" ${property} value)
            endif()
        endforeach()
    endif()
    if(NOT timeout GREATER 0)
        string(APPEND missing "\n  ${name}")
    endif()
endforeach()

if(missing)
    message(FATAL_ERROR "Tests without a time-out:${missing}")
endif()
message(STATUS "All ${count} tests have a time-out.")
