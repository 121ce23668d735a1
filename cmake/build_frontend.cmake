# Builds the front end into frontend/dist; installs its packages first when the lock file is newer.
set(stamp ${FRONTEND_DIR}/node_modules/.package-lock.json)
if(NOT EXISTS ${stamp} OR ${FRONTEND_DIR}/package-lock.json IS_NEWER_THAN ${stamp})
  execute_process(COMMAND npm ci --no-audit --no-fund WORKING_DIRECTORY ${FRONTEND_DIR} COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND npm run build WORKING_DIRECTORY ${FRONTEND_DIR} COMMAND_ERROR_IS_FATAL ANY)
