
# The compiler proper: declarations, statements, expressions and code generation.
byteloom_library(bl_script_compiler
  SOURCES compilation.cpp expressions.cpp statements.cpp builtins.cpp calculator.cpp
  DEPS bl_script_lexer bl_script_runtime)
