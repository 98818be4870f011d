# The layer rule's check (cmake/LayerRule.cmake) on a small tree of its own: what it must let
# through and every kind of breach it must name, no more and no fewer.
#   cmake -DRULE=<LayerRule.cmake> -DWORK=<empty folder> -P LayerRuleTest.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT RULE OR NOT WORK)
  message(FATAL_ERROR "usage: cmake -DRULE=<LayerRule.cmake> -DWORK=<folder> -P LayerRuleTest.cmake")
endif()
file(REMOVE_RECURSE ${WORK})

# file | its #include lines
set(files
  "common/core/Store.h|#include \"common/core/Engine.h\""
  "common/core/Engine.cpp|#include \"common/ui/Dialogs.h\""
  "common/voice/Voice.cpp|#include \"common/core/Clock.h\"\n#include \"common/school/Setup.h\""
  "common/sheet/parser/Parse.cpp|#include \"common/sheet/parser/Biff.h\"\n#include \"registration/Voice.h\""
  "common/ui/Window.cpp|#include \"common/school/Setup.h\"\n#include \"ui_window.h\"\n#include <shell/Host.h>"
  "registration/Desk.cpp|#include \"registration/Desk.h\"\n#include \"common/ui/Window.h\"\n  #  include \"students/Form.h\" // spaced"
  "number/Count.h|#include \"common/core/Store.h\"\n#include \"shell/Host.h\""
  "shell/Host.cpp|#include \"common/voice/Voice.h\"\n#include \"tools/Init.h\""
  "tools/Init.cpp|#include \"common/school/Setup.h\"\n#include \"import/Sheet.h\""
  "fuzz/fuzz.cpp|#include \"common/sheet/Reader.h\"\n#include \"tests/support/TestSupport.h\""
  "tests/registration/DeskTest.cpp|#include \"registration/Desk.h\"\n#include \"students/Form.h\""
  "bench/DeskBench.cpp|#include \"registration/Desk.h\""
  "lists/Other.cpp|#include \"students/Form.h\"")
foreach(entry ${files})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 path)
  list(GET parts 1 text)
  file(WRITE ${WORK}/tree/${path} "${text}\n")
endforeach()

# folder target links (a folder as the build writes it, with or without its closing slash)
file(WRITE ${WORK}/links.txt
"common/core orvane_core 
common/ui orvane_ui orvane_core,orvane_school
common/school orvane_school orvane_core
common/voice orvane_voice orvane_ui
registration registration_desk orvane_ui,orvane_voice,students_windows
registration Registration registration_desk
students students_windows orvane_ui
number/ Number orvane_core,orvane_launcher
shell orvane_launcher orvane_ui,orvane_voice,orvane_school,registration_desk
tools orvane-init orvane_school
tests/registration registration_desk_test registration_desk,students_windows
 top_level_target orvane_core
")

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK}/tree -DLINKS=${WORK}/links.txt -P ${RULE}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCHALL "layer rule: [^\n]+" named "${out}${err}")
list(FILTER named INCLUDE REGEX "(includes|links) ")
list(SORT named)
set(expected
  "layer rule: common/core/Engine.cpp (common/core) includes \"common/ui/Dialogs.h\" (common/ui)"
  "layer rule: common/sheet/parser/Parse.cpp (common/sheet) includes \"registration/Voice.h\" (registration)"
  "layer rule: common/voice/Voice.cpp (common/voice) includes \"common/school/Setup.h\" (common/school)"
  "layer rule: fuzz/fuzz.cpp (fuzz) includes \"tests/support/TestSupport.h\" (tests)"
  "layer rule: Number (number) links orvane_launcher (shell)"
  "layer rule: number/Count.h (number) includes \"shell/Host.h\" (shell)"
  "layer rule: orvane_launcher (shell) links registration_desk (registration)"
  "layer rule: orvane_voice (common/voice) links orvane_ui (common/ui)"
  "layer rule: registration/Desk.cpp (registration) includes \"students/Form.h\" (students)"
  "layer rule: registration_desk (registration) links students_windows (students)"
  "layer rule: shell/Host.cpp (shell) includes \"tools/Init.h\" (tools)"
  "layer rule: tools/Init.cpp (tools) includes \"import/Sheet.h\" (import)")
list(SORT expected)
if(NOT named STREQUAL expected)
  list(JOIN named "\n  " got)
  list(JOIN expected "\n  " want)
  message(FATAL_ERROR "the breaches named differ\n got:\n  ${got}\n want:\n  ${want}")
endif()
if(result EQUAL 0 OR NOT "${out}${err}" MATCHES "12 breach")
  message(FATAL_ERROR "a tree with 12 breaches was not refused (exit ${result}):\n${out}${err}")
endif()

# The same tree without its breaches passes.
file(REMOVE ${WORK}/tree/common/core/Engine.cpp ${WORK}/tree/common/sheet/parser/Parse.cpp
  ${WORK}/tree/common/voice/Voice.cpp ${WORK}/tree/fuzz/fuzz.cpp ${WORK}/tree/number/Count.h
  ${WORK}/tree/shell/Host.cpp ${WORK}/tree/tools/Init.cpp)
file(WRITE ${WORK}/tree/registration/Desk.cpp "#include \"common/ui/Window.h\"\n")
file(STRINGS ${WORK}/links.txt kept REGEX "^(common/core|common/ui|common/school|students|tools|tests)[/ ]")
list(JOIN kept "\n" kept)
file(WRITE ${WORK}/links.txt "${kept}\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK}/tree -DLINKS=${WORK}/links.txt -P ${RULE}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT "${out}${err}" MATCHES "layer rule: kept")
  message(FATAL_ERROR "a tree that keeps the rule was refused (exit ${result}):\n${out}${err}")
endif()
message("the layer rule's check names every breach and passes a tree that keeps it")
