# Fetches the benchmark's real JSON (npm packages) into DEST; warns instead of failing.
find_program(NPM npm)
if(NPM)
  execute_process(
    COMMAND ${NPM} install --no-save --ignore-scripts --no-audit --no-fund --prefix ${DEST}
            @mdn/browser-compat-data caniuse-db
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET TIMEOUT 600)
endif()
if(NOT NPM OR NOT rc EQUAL 0)
  message(WARNING "jovelform benchmark data could not be fetched with npm; the benchmark will skip")
endif()
file(TOUCH ${STAMP})
