// A small text assembler (tests and tools build instruction blocks by hand)
// and the disassembler that lists a compiled unit.
//
// Assembler syntax, one item per line (";" starts a comment):
//   .file NAME                     source file of the procs that follow
//   .proc NAME [params=N] [locals=N] [depth=N] [variadic] [init|root|final] [empty]
//   .global NAME [VALUE]           a global cell (null when no value)
//   .const NAME VALUE              a constant cell
//   .struct NAME FIELD...          a struct declaration
//   .switch NAME [buckets=N]       then "case VALUE LABEL", "range LOW HIGH LABEL",
//                                  "default LABEL", and ".end"
//   LABEL:                         a jump target
//   OPCODE OPERAND...              one instruction, operands in layout order
// Values: null true false 12 12u 12L 12UL 0x1F -3 1.5 "text" (escapes \n \t \" \\ \xNN).
// Operands: b and number letters take numbers; y a value type name then the
// payload; t a storage type name; a an attribute name; T a label; C a cell
// name or a literal (made a constant); U a unary operator (- ! ~ $ text * ? ++ --);
// B a binary operator symbol; S a switch name; P a proc name; N and n a name;
// K a class name; D a struct name; R a declaration record as key=value pairs
// (kind leaf line file flags inherit name list size elem x0 x1).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "script/runtime/unit.h"

namespace bl::script {

// Appends the text's instructions to the unit and ends the block with HALT.
// Raises "asm line %d: %s" for a malformed line.
void Assemble(CompiledUnit& unit, std::string_view text);

// A text listing of the unit: one line per instruction, procs and targets marked.
std::string Disassemble(const CompiledUnit& unit);
// One instruction at word index pc (answers its text; *words gets its length).
std::string DisassembleAt(const CompiledUnit& unit, uint32_t pc, uint32_t* words);

}  // namespace bl::script
