# The launcher's identity: the program's static configuration (src/core/static_config.cpp), its desktop entry,
# its AppStream metainfo and its package all take it from here.
set(KESTRUN_PRODUCT_NAME "Kestrun Launcher")
set(KESTRUN_EXECUTABLE_NAME "kestrun-launcher")
set(KESTRUN_IDENTIFIER "com.kestrun.launcher")
set(KESTRUN_PACKAGE_NAME "kestrun-launcher")
set(KESTRUN_MAKER "Kestrun contributors")
set(KESTRUN_DESCRIPTION "Launcher for Kestrun: installs game data from your own disc image and starts the game")

set(KESTRUN_IDENTITY_DEFINITIONS
  "KESTRUN_PRODUCT_NAME=\"${KESTRUN_PRODUCT_NAME}\""
  "KESTRUN_EXECUTABLE_NAME=\"${KESTRUN_EXECUTABLE_NAME}\""
  "KESTRUN_IDENTIFIER=\"${KESTRUN_IDENTIFIER}\""
  "KESTRUN_PACKAGE_NAME=\"${KESTRUN_PACKAGE_NAME}\""
  "KESTRUN_MAKER=\"${KESTRUN_MAKER}\""
  "KESTRUN_DESCRIPTION=\"${KESTRUN_DESCRIPTION}\"")
# The day the version of project() was released, for the metainfo's release list.
set(KESTRUN_RELEASE_DATE "2026-12-16")
