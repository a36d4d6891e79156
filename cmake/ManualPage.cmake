# Makes one page of the manual: the Markdown page through cmark, inside a page of our own.
# Run as: cmake -DCMARK=… -DSOURCE=page.md -DOUTPUT=page.html -P ManualPage.cmake
execute_process(COMMAND "${CMARK}" --to html "${SOURCE}" OUTPUT_VARIABLE body RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cmark could not read ${SOURCE}")
endif()
# Pages link to each other by their Markdown names, which read on their own too.
string(REGEX REPLACE "href=\"([A-Za-z0-9-]+)\\.md" "href=\"\\1.html" body "${body}")
file(STRINGS "${SOURCE}" heading LIMIT_COUNT 1 REGEX "^# ")
string(REGEX REPLACE "^# " "" title "${heading}")
get_filename_component(page "${SOURCE}" NAME_WE)
set(back "")
if(NOT page STREQUAL "index")
  set(back "<p class=\"back\"><a href=\"index.html\">Quorl Manual</a></p>\n")
endif()
file(WRITE "${OUTPUT}" "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<title>${title} · Quorl Manual</title>
<style>
body { font: 16px/1.5 sans-serif; max-width: 46em; margin: 2em auto; padding: 0 1em; color: #222; }
code, kbd { font-family: monospace; background: #eee; padding: 0 .25em; border-radius: 3px; }
pre { background: #eee; padding: .5em; overflow-x: auto; }
table { border-collapse: collapse; }
td, th { border: 1px solid #ccc; padding: .2em .5em; text-align: left; vertical-align: top; }
.back { font-size: 90%; }
</style>
</head>
<body>
${back}${body}</body>
</html>
")
