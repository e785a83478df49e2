# Renders one Markdown page of the user's guide into a whole HTML page.
#   cmake -DCMARK_GFM=... -DSOURCE=page.md -DOUTPUT=page.html -DTITLE=... -P render_page.cmake
# Links between the pages name the Markdown sources, as they should on a
# source browser; in the guide they lead to the rendered pages instead.
execute_process(
  COMMAND ${CMARK_GFM} --extension table --extension autolink --extension strikethrough
          --validate-utf8 ${SOURCE}
  OUTPUT_VARIABLE body
  RESULT_VARIABLE status
  ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmark-gfm cannot render ${SOURCE}: ${errors}")
endif()
string(REGEX REPLACE "href=\"([^\":]*)README\\.md\"" "href=\"\\1README.html\"" body "${body}")
cmake_path(GET OUTPUT PARENT_PATH folder)
file(MAKE_DIRECTORY ${folder})
file(WRITE ${OUTPUT} "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">
<title>${TITLE}</title>
<style>
body { max-width: 52em; margin: 2em auto; padding: 0 1em; font-family: sans-serif; line-height: 1.5; }
pre, code { font-family: monospace; background: #f4f4f4; }
pre { padding: 0.5em; overflow-x: auto; }
table { border-collapse: collapse; }
th, td { border: 1px solid #ccc; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }
img { max-width: 100%; }
</style>
</head>
<body>
${body}</body>
</html>
")
