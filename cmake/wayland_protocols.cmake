# wayland-scanner's code for the protocols the saver speaks, made at build
# time from the system's wayland-protocols, so it always matches what is
# installed: `side` is client (the saver) or server (the tests' own
# compositor). Sets `out_sources` to the files it makes in `folder`.
# xdg-shell for the windows; xdg-output for each output's place and logical
# size; viewporter and fractional-scale to draw at a fractional scale in the
# output's own pixels.
function(wireglobe_wayland_protocols side folder out_sources)
  pkg_get_variable(protocols_dir wayland-protocols pkgdatadir)
  set(sources)
  foreach(protocol
      stable/xdg-shell/xdg-shell
      stable/viewporter/viewporter
      staging/fractional-scale/fractional-scale-v1
      unstable/xdg-output/xdg-output-unstable-v1)
    get_filename_component(protocol_name ${protocol} NAME)
    set(xml ${protocols_dir}/${protocol}.xml)
    set(header ${folder}/${protocol_name}-${side}-protocol.h)
    set(code ${folder}/${protocol_name}-protocol.c)
    add_custom_command(
      OUTPUT ${header} ${code}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND ${WIREGLOBE_PROGRAM_wayland-scanner} ${side}-header ${xml} ${header}
      COMMAND ${WIREGLOBE_PROGRAM_wayland-scanner} private-code ${xml} ${code}
      DEPENDS ${xml}
      COMMENT "wayland-scanner: ${protocol_name} ${side} code"
      VERBATIM)
    list(APPEND sources ${code} ${header})
  endforeach()
  set(${out_sources} ${sources} PARENT_SCOPE)
endfunction()
