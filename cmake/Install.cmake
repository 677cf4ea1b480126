# cmake --install puts in place: the tool (bin/), the renderer core and the
# plug-in module (lib/, lib/nimbal/), the libraries and headers another
# project builds against with find_package(Nimbal), and the docs.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(NIMBAL_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/nimbal)
set(NIMBAL_CONFIG_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Nimbal)

# The installed tool finds the core and the module relative to itself.
file(RELATIVE_PATH bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH module_to_lib /${NIMBAL_MODULE_INSTALL_DIR} /${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH bin_to_module /${CMAKE_INSTALL_BINDIR} /${NIMBAL_MODULE_INSTALL_DIR})
set_target_properties(nimbal PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
set_target_properties(nimbal_utilities PROPERTIES INSTALL_RPATH "$ORIGIN/${module_to_lib}")
target_compile_definitions(nimbal PRIVATE NIMBAL_INSTALLED_MODULE_DIR="${bin_to_module}")

# An instrumented static library needs the sanitizers' runtime wherever it
# is linked, a project that finds the package included.
foreach(lib nimbal_lib nimbal_host)
  if(NIMBAL_SANITIZE OR NIMBAL_FUZZ)
    target_link_options(${lib} INTERFACE -fsanitize=address,undefined)
  elseif(NIMBAL_TSAN)
    target_link_options(${lib} INTERFACE -fsanitize=thread)
  endif()
endforeach()

install(TARGETS nimbal RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS nimbal_utilities LIBRARY DESTINATION ${NIMBAL_MODULE_INSTALL_DIR})
install(TARGETS nimbal_lib nimbal_host nimbal_core EXPORT NimbalTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# Headers keep the spellings the code uses: "host/X.h", "core-interface/X.h",
# "Scatter/X.h", all from include/nimbal.
install(DIRECTORY host/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/nimbal/host FILES_MATCHING PATTERN "*.h")
install(DIRECTORY src/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/nimbal FILES_MATCHING PATTERN "*.h")
install(EXPORT NimbalTargets NAMESPACE Nimbal:: DESTINATION ${NIMBAL_CONFIG_INSTALL_DIR})
configure_package_config_file(cmake/NimbalConfig.cmake.in ${CMAKE_BINARY_DIR}/NimbalConfig.cmake
  INSTALL_DESTINATION ${NIMBAL_CONFIG_INSTALL_DIR} PATH_VARS NIMBAL_MODULE_INSTALL_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/NimbalConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/NimbalConfig.cmake ${CMAKE_BINARY_DIR}/NimbalConfigVersion.cmake
  DESTINATION ${NIMBAL_CONFIG_INSTALL_DIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
