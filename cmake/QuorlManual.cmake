# The user manual: each Markdown page of docs/manual made into HTML by cmark at build time, into
# the "Manual" folder of the resources beside the programs (where the studio looks in a build
# tree) and installed into share/quorl/Manual.
find_program(QUORL_CMARK cmark REQUIRED)
file(GLOB quorl_manual_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/manual/*.md)
set(quorl_manual_dir ${QUORL_PROGRAM_DIR}/assets/Manual)
set(quorl_manual_pages "")
foreach(source IN LISTS quorl_manual_sources)
  get_filename_component(page ${source} NAME_WE)
  set(output ${quorl_manual_dir}/${page}.html)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DCMARK=${QUORL_CMARK} -DSOURCE=${source} -DOUTPUT=${output}
            -P ${PROJECT_SOURCE_DIR}/cmake/ManualPage.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/ManualPage.cmake
    COMMENT "Manual page ${page}" VERBATIM)
  list(APPEND quorl_manual_pages ${output})
endforeach()
add_custom_target(quorl_manual ALL DEPENDS ${quorl_manual_pages})
add_dependencies(QuorlMac quorl_manual)
include(GNUInstallDirs)
install(DIRECTORY ${quorl_manual_dir} DESTINATION ${CMAKE_INSTALL_DATADIR}/quorl COMPONENT studio)
