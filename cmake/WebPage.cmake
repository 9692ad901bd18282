# The page, web/mesh2solid.html: one file that converts, checks and shows the body in the browser, with
# everything inlined (the WebAssembly module, three.js, the scripts and the styles), bundled by esbuild.
#
# The module is this project built once more with Emscripten, in a build directory of its own under this
# one; web/build_page.mjs then puts the page together with Node.js. The page's browser tests run it in
# Chromium and in Firefox, driven by puppeteer-core. Whatever is missing is said here, and the page (or
# its tests) left out.
find_program(M2S_EMXX em++)
find_program(M2S_NODE node)
set(m2s_three_dir ${PROJECT_SOURCE_DIR}/node_modules/three)
if(NOT M2S_EMXX OR NOT M2S_NODE)
  message(STATUS "The page: Emscripten or Node.js not found, web/mesh2solid.html is not built "
                 "(apt-get install emscripten nodejs)")
  return()
endif()
if(NOT EXISTS ${m2s_three_dir}/build/three.core.js OR NOT EXISTS ${PROJECT_SOURCE_DIR}/node_modules/esbuild/package.json)
  message(STATUS "The page: three.js or esbuild not found in node_modules, web/mesh2solid.html is not built "
                 "(npm ci in ${PROJECT_SOURCE_DIR})")
  return()
endif()

# Debian's Emscripten finds its own JavaScript packages (acorn) only through NODE_PATH.
get_filename_component(m2s_emscripten_root ${M2S_EMXX} REALPATH)
get_filename_component(m2s_emscripten_root ${m2s_emscripten_root} DIRECTORY)
set(m2s_emscripten_toolchain ${m2s_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake)
set(m2s_emscripten_env NODE_PATH=/usr/share/nodejs)
if(DEFINED ENV{NODE_PATH})
  set(m2s_emscripten_env "NODE_PATH=$ENV{NODE_PATH}:/usr/share/nodejs")
endif()

set(m2s_web_dir ${CMAKE_BINARY_DIR}/web)
set(m2s_web_module ${m2s_web_dir}/module-build/web/module/mesh2solid-module.js)
include(ExternalProject)
ExternalProject_Add(m2s_web_module_build
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${m2s_web_dir}/module-build
  CMAKE_COMMAND ${CMAKE_COMMAND} -E env ${m2s_emscripten_env} ${CMAKE_COMMAND}
  CMAKE_ARGS --toolchain ${m2s_emscripten_toolchain} -DCMAKE_BUILD_TYPE=Release
             -DMESH2SOLID_WERROR=${MESH2SOLID_WERROR} -DMESH2SOLID_TESTS=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} -E env ${m2s_emscripten_env}
                ${CMAKE_COMMAND} --build <BINARY_DIR> --target m2s_web_module
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${m2s_web_module})

set(M2S_WEB_PAGE ${m2s_web_dir}/mesh2solid.html)
file(GLOB m2s_page_parts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/page/*)
add_custom_command(OUTPUT ${M2S_WEB_PAGE}
  COMMAND ${M2S_NODE} ${PROJECT_SOURCE_DIR}/web/build_page.mjs
          --module ${m2s_web_module} --three ${m2s_three_dir} --version ${PROJECT_VERSION} --out ${M2S_WEB_PAGE}
  DEPENDS m2s_web_module_build ${m2s_web_module} ${m2s_page_parts} ${PROJECT_SOURCE_DIR}/web/build_page.mjs
          ${m2s_three_dir}/package.json
  COMMENT "Putting the page together: web/mesh2solid.html"
  VERBATIM)
add_custom_target(web_page ALL DEPENDS ${M2S_WEB_PAGE})
install(FILES ${M2S_WEB_PAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/mesh2solid)

if(NOT MESH2SOLID_TESTS)
  return()
endif()
find_program(M2S_CHROMIUM NAMES chromium chromium-browser)
find_program(M2S_FIREFOX NAMES firefox-esr firefox)
# Firefox finds WebGL only with a display: its tests run under Xvfb.
find_program(M2S_XVFB_RUN xvfb-run)
if(M2S_FIREFOX AND NOT M2S_XVFB_RUN)
  message(STATUS "The page's browser tests: xvfb-run not found, not run in Firefox (apt-get install xvfb xauth)")
  unset(M2S_FIREFOX CACHE)
endif()
if(NOT EXISTS ${PROJECT_SOURCE_DIR}/node_modules/puppeteer-core/package.json
   OR NOT EXISTS ${PROJECT_SOURCE_DIR}/node_modules/axe-core/package.json)
  message(STATUS "The page's browser tests: puppeteer-core or axe-core missing (npm ci), not run")
  return()
endif()
if(NOT TARGET mesh2solid-replay OR NOT TARGET m2s_stl_check)
  return()
endif()
# The page against the native program and mesh2solid-replay, through node's test runner, in each browser
# there is: the same cases, the same bytes.
set(m2s_browser_test_env "M2S_PAGE=${M2S_WEB_PAGE};M2S_PROGRAM=$<TARGET_FILE:mesh2solid>;M2S_REPLAY=$<TARGET_FILE:mesh2solid-replay>;M2S_STL_CHECK=$<TARGET_FILE:m2s_stl_check>;M2S_EXAMPLE=${PROJECT_SOURCE_DIR}/examples/terrain.dxf;PUPPETEER_SKIP_DOWNLOAD=1")
foreach(m2s_browser chromium firefox)
  string(TOUPPER ${m2s_browser} m2s_browser_upper)
  if(NOT M2S_${m2s_browser_upper})
    message(STATUS "The page's browser tests: ${m2s_browser} not found, not run there (apt-get install chromium firefox-esr)")
    continue()
  endif()
  set(m2s_display "")
  if(m2s_browser STREQUAL "firefox")
    set(m2s_display ${M2S_XVFB_RUN} -a)
  endif()
  add_test(NAME web_page_${m2s_browser}
    COMMAND ${m2s_display} ${M2S_NODE} --test --test-reporter=spec ${PROJECT_SOURCE_DIR}/web/tests/)
  set_tests_properties(web_page_${m2s_browser} PROPERTIES
    TIMEOUT 900
    ENVIRONMENT "${m2s_browser_test_env};M2S_BROWSER=${m2s_browser};M2S_${m2s_browser_upper}=${M2S_${m2s_browser_upper}};M2S_WORK=${m2s_web_dir}/test-work-${m2s_browser}")
endforeach()
