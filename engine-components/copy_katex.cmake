# cmake -DSRC=<katex dist> -DDST=<assets/katex> -P copy_katex.cmake
# Copies the KaTeX files next to a program; without them (scripts/bootstrap not run) formulas keep their TeX
# fallback, so this only warns.
if(EXISTS ${SRC}/katex.min.js)
  file(COPY ${SRC}/ DESTINATION ${DST})
else()
  message(WARNING "KaTeX is missing from ${SRC}; run scripts/bootstrap (make test does)")
endif()
