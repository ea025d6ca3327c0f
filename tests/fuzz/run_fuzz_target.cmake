# Runs a fuzz target for SECONDS seconds from the seeds in SEEDS, with WORK
# (emptied first) receiving the new inputs and any crashing one. Fails when
# the target reports anything.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus")
execute_process(
  COMMAND "${TARGET}" -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
          "-artifact_prefix=${WORK}/" "${WORK}/corpus" "${SEEDS}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TARGET} failed (${result}); its input is in ${WORK}")
endif()
