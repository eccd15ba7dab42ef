# Splits, lints and builds the shipped catalogue in a scratch folder, as a maintainer would before
# a release. Fails when a step fails or lint reports any error other than coverage: the shipped
# catalogue holds fewer streams per genre than the release rule asks, and no more real streams
# are known for now. Lint runs at the feed's own "generatedAt", so the result does not depend on
# the day the tests run.
#
#   cmake -DTOOL=<catalog-tool> -DFEED=<feed.json> -DWORK=<scratch folder> -P ShippedCatalogue.cmake
foreach(name TOOL FEED WORK)
    if(NOT DEFINED ${name})
        message(FATAL_ERROR "ShippedCatalogue.cmake needs -D${name}=...")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY_FILE "${FEED}" "${WORK}/shipped.json")
file(READ "${WORK}/shipped.json" feed)
string(JSON generatedAt ERROR_VARIABLE problem GET "${feed}" generatedAt)
if(problem)
    message(FATAL_ERROR "the shipped feed has no generatedAt: ${problem}")
endif()

function(run_tool step)
    execute_process(COMMAND "${TOOL}" ${ARGN} WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status
                    OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(status "${status}" PARENT_SCOPE)
    set(out "${out}" PARENT_SCOPE)
    if(NOT err STREQUAL "")
        message(FATAL_ERROR "${step} wrote to standard error (status ${status}):\n${err}")
    endif()
endfunction()

run_tool(split split shipped.json cat)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "split failed with status ${status}:\n${out}")
endif()

run_tool(lint lint --now "${generatedAt}" cat)
string(REPLACE "\n" ";" lines "${out}")
set(errors "")
foreach(line IN LISTS lines)
    if(line MATCHES "^error: " AND NOT line MATCHES "^error: [^[]*\\[coverage\\] ")
        string(APPEND errors "${line}\n")
    endif()
endforeach()
if(NOT errors STREQUAL "")
    message(FATAL_ERROR "lint of the shipped catalogue:\n${errors}")
endif()
# Findings exit 1; anything else is a broken run.
if(NOT status EQUAL 0 AND NOT status EQUAL 1)
    message(FATAL_ERROR "lint failed with status ${status}:\n${out}")
endif()
message(STATUS "lint of the shipped catalogue:\n${out}")

run_tool(build build cat)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "build failed with status ${status}:\n${out}")
endif()
if(NOT EXISTS "${WORK}/cat/feed.json")
    message(FATAL_ERROR "build wrote no cat/feed.json")
endif()
