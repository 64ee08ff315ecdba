cmake_minimum_required(VERSION 3.25)
# cmake -DCHECK=CheckLayers.cmake -DTREE=tree -P CheckRefusals.cmake
# The layering check on a tree that breaks it: it must fail, name each fault,
# and take what is allowed.
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${TREE} -DLAYERS=${TREE}/layers.txt -P ${CHECK}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result EQUAL 0)
  message(FATAL_ERROR "the layering check took a tree that breaks it:\n${out}")
endif()
foreach(expected
    "src/protocol/Cast.cpp casts to the job context"
    "src/operations/Values.cpp sets a value of the job: job.PlusMode = true;"
    "src/operations/Values.cpp sets a value of the job: \\+\\+job.ModelIndex;")
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "the layering check did not name: ${expected}\n${out}")
  endif()
endforeach()
foreach(allowed "src/jobstate/" "job.ModelIndex == 7")
  string(FIND "${out}" "${allowed}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the layering check refused what is allowed (${allowed}):\n${out}")
  endif()
endforeach()
message(STATUS "The layering check refuses what breaks it")
