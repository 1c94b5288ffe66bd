# Writes the application icon (OUTPUT, an SVG) from the interface's own mark
# (MARK, the Vue component that draws it): the mark on the dark rounded tile
# the interface shows it on, so the two never drift apart.
file(READ ${MARK} component)
string(FIND "${component}" "<svg" svg_start)
string(FIND "${component}" "</svg>" svg_end)
if(svg_start LESS 0 OR svg_end LESS svg_start)
  message(FATAL_ERROR "${MARK} holds no <svg> element to draw the icon from")
endif()
string(SUBSTRING "${component}" ${svg_start} -1 from_svg)
string(FIND "${from_svg}" ">" open_end)
math(EXPR body_start "${svg_start} + ${open_end} + 1")
math(EXPR body_length "${svg_end} - ${body_start}")
string(SUBSTRING "${component}" ${body_start} ${body_length} mark)

# The mark is drawn on a 32-unit grid and shown at 28 of the tile's 36 units.
file(WRITE ${OUTPUT}.new
"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 36 36\">
  <rect width=\"36\" height=\"36\" rx=\"10\" fill=\"#0b1117\"/>
  <g transform=\"translate(4 4) scale(0.875)\">${mark}</g>
</svg>
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
