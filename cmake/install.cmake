# What "cmake --install <build> --prefix <dir>" puts where, as a Debian
# program is laid out:
#   bin/trevle, bin/rodavezid (a link to trevle: SAP HANA's name for it),
#   bin/dravik, bin/brvadm
#   lib/libmorsk.so (the library RMAN loads), lib/libzarnapi.so (the
#   storage-manager client library that every program loads)
#   share/korvane/EN_US/zarnerp.cat (the message catalogue)
# The programs and libraries look for their libraries in ../lib relative to
# themselves, so the tree works from whatever prefix it is installed to or
# moved to (lib/ also under /usr, where the libraries are private to these
# programs); the build tree keeps its own run paths.

set(KORVANE_INSTALL_PROGRAMS trevle dravik brvadm)
set(KORVANE_INSTALL_LIBRARIES morsk zarnapi)
foreach(target IN LISTS KORVANE_INSTALL_PROGRAMS KORVANE_INSTALL_LIBRARIES)
  if(TARGET ${target})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
  endif()
endforeach()

install(TARGETS ${KORVANE_INSTALL_PROGRAMS} RUNTIME DESTINATION bin)
install(TARGETS ${KORVANE_INSTALL_LIBRARIES} LIBRARY DESTINATION lib)
install(FILES ${KORVANE_OUTPUT_DIR}/EN_US/zarnerp.cat DESTINATION share/korvane/EN_US)
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(REMOVE \"\${bin}/rodavezid\")
  file(CREATE_LINK trevle \"\${bin}/rodavezid\" SYMBOLIC)
  message(STATUS \"Installing: \${bin}/rodavezid -> trevle\")")
