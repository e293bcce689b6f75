// The one list of the language's opcodes. Every table that needs an opcode
// (the built-in registry, the signature table, the machine's handlers, the
// disassembler, the tests) is drawn from PW_SCRIPT_OPCODES; no other file
// writes an opcode number.
//
// PW_SCRIPT_OPCODE(opcode, identifier, name, prototypes, flags, arguments)
//   name        the built-in's name, or nullptr for a control opcode
//   prototypes  NUL-separated prototype texts; the literal's own NUL ends the
//               list with an empty item (nullptr for a control opcode)
//   flags       the behaviour bits (kPWOpFoldable ... kPWOpRandom)
//   arguments   the argument count: the last prototype's length minus 3
#pragma once

#include <stdint.h>

// Set on most math rows together with kPWOpElementwise; rows, cols, transpose, the one-argument
// "-", atoi, atof, strlen, inverse, row, col, strcmp, smooth, map1D and map2D fold without being
// elementwise, and List is the one control row that folds.
constexpr uint32_t kPWOpFoldable = 0x400000;       // computed at compile time when all arguments are constant
// Every row from abs to leg (16 through 116) has it; no row from 128 on does.
constexpr uint32_t kPWOpElementwise = 0x800000;    // applied element by element through the kernels
// Set on +, *, dim, -, /, %, ==, !=, <, <= and pow.
constexpr uint32_t kPWOpPromote = 0x1000000;       // int arguments are typed float before matching
// Set on the control rows except Move and List, on exit, setenv and =, and on the three random
// rows.
constexpr uint32_t kPWOpNoDest = 0x2000000;        // has an effect beyond its result; never cached
// Set on +, *, min, max, ==, !=, the five bitwise and logical rows, hypot and hypot2.
constexpr uint32_t kPWOpCommutative = 0x4000000;
// Set on +, *, min, max and the five bitwise and logical rows; == and != are commutative only.
constexpr uint32_t kPWOpAssociative = 0x8000000;   // constant operands of a chain are merged
// rnd, srand and noise carry it, each with kPWOpNoDest as well.
constexpr uint32_t kPWOpRandom = 0x10000000;       // draws from the random generator; never cached

// Each item is the result type, then the argument types in parentheses: "f(ff)" returns a float
// from two floats, and its 5 bytes minus 3 give 2 arguments.
#define PW_OP_UNARY_F "f(f)\0"
// An int and a float overload; the float item comes last, so it sets the argument count, the same
// for both.
#define PW_OP_NUM1 "i(i)\0f(f)\0"
#define PW_OP_NUM2 "i(ii)\0f(ff)\0"
// Comparisons return int for int and for float operands.
#define PW_OP_CMP2 "i(ii)\0i(ff)\0"

// The flags column is sums of the bits above: 0xDC00000 is Associative, Commutative, Promote,
// Elementwise and Foldable; 0xCC00000 drops Promote; 0x1C00000 keeps only Promote, Elementwise and
// Foldable. Rows with flags 0 (clock, time, vector, vectorLR, resample, subrange, the three getenv
// rows, Move) are neither folded nor marked as having an effect. The name "-" is on two rows:
// subtract takes two arguments, negate one.
#define PW_SCRIPT_OPCODES(X)                                                     \
    X(16, Abs, "abs", PW_OP_NUM1, 0xC00000, 1)                                   \
    X(17, Pos, "pos", PW_OP_NUM1, 0xC00000, 1)                                   \
    X(18, Sign, "sign", PW_OP_NUM1, 0xC00000, 1)                                 \
    X(32, Sin, "sin", PW_OP_UNARY_F, 0xC00000, 1)                                \
    X(33, Cos, "cos", PW_OP_UNARY_F, 0xC00000, 1)                                \
    X(34, Tan, "tan", PW_OP_UNARY_F, 0xC00000, 1)                                \
    X(35, Asin, "asin", PW_OP_UNARY_F, 0xC00000, 1)                              \
    X(36, Acos, "acos", PW_OP_UNARY_F, 0xC00000, 1)                              \
    X(37, Atan, "atan", PW_OP_UNARY_F, 0xC00000, 1)                              \
    X(38, Sqrt, "sqrt", PW_OP_UNARY_F, 0xC00000, 1)                              \
    X(39, Sqr, "sqr", PW_OP_UNARY_F, 0xC00000, 1)                                \
    X(40, Log, "log", PW_OP_UNARY_F, 0xC00000, 1)                                \
    X(41, Log10, "log10", PW_OP_UNARY_F, 0xC00000, 1)                            \
    X(42, Exp, "exp", PW_OP_UNARY_F, 0xC00000, 1)                                \
    X(43, Trwv, "trwv", PW_OP_UNARY_F, 0xC00000, 1)                              \
    X(44, Sqwv, "sqwv", PW_OP_UNARY_F, 0xC00000, 1)                              \
    X(45, Wrap, "wrap", PW_OP_UNARY_F, 0xC00000, 1)                              \
    X(46, Floor, "floor", PW_OP_UNARY_F, 0xC00000, 1)                            \
    X(47, Ceil, "ceil", PW_OP_UNARY_F, 0xC00000, 1)                              \
    X(48, Round, "round", PW_OP_UNARY_F, 0xC00000, 1)                            \
    X(49, Clamp, "clamp", PW_OP_UNARY_F, 0xC00000, 1)                            \
    X(50, Flip, "flip", PW_OP_UNARY_F, 0xC00000, 1)                              \
    X(51, Wyvill, "wyvill", PW_OP_UNARY_F, 0xC00000, 1)                          \
    X(52, InvSqrt, "invsqrt", PW_OP_UNARY_F, 0xC00000, 1)                        \
    X(56, Rnd, "rnd", PW_OP_UNARY_F, 0x12800000, 1)                              \
    X(64, ToFloat, "(float)", "f(i)\0f(f)\0", 0xC00000, 1)                       \
    X(65, ToInt, "(int)", "i(i)\0i(f)\0", 0xC00000, 1)                           \
    X(69, Not, "!", "i(i)\0", 0xC00000, 1)                                       \
    X(70, BitNot, "~", "i(i)\0", 0xC00000, 1)                                    \
    X(80, Add, "+", PW_OP_NUM2, 0xDC00000, 2)                                    \
    X(81, Multiply, "*", PW_OP_NUM2, 0xDC00000, 2)                               \
    X(83, Min, "min", PW_OP_NUM2, 0xCC00000, 2)                                  \
    X(84, Max, "max", PW_OP_NUM2, 0xCC00000, 2)                                  \
    X(85, Dim, "dim", PW_OP_NUM2, 0x1C00000, 2)                                  \
    X(86, Subtract, "-", PW_OP_NUM2, 0x1C00000, 2)                               \
    X(87, Divide, "/", PW_OP_NUM2, 0x1C00000, 2)                                 \
    X(88, Remainder, "%", PW_OP_NUM2, 0x1C00000, 2)                              \
    X(89, NotEqual, "!=", PW_OP_CMP2, 0x5C00000, 2)                              \
    X(90, Equal, "==", PW_OP_CMP2, 0x5C00000, 2)                                 \
    X(91, Less, "<", PW_OP_CMP2, 0x1C00000, 2)                                   \
    X(92, LessEqual, "<=", PW_OP_CMP2, 0x1C00000, 2)                             \
    X(96, BitAnd, "&", "i(ii)\0", 0xCC00000, 2)                                  \
    X(97, BitOr, "|", "i(ii)\0", 0xCC00000, 2)                                   \
    X(98, Xor, "^|", "i(ii)\0", 0xCC00000, 2)                                    \
    X(99, And, "&&", "i(ii)\0", 0xCC00000, 2)                                    \
    X(100, Or, "||", "i(ii)\0", 0xCC00000, 2)                                    \
    X(101, ShiftLeft, "<<", "i(ii)\0", 0xC00000, 2)                              \
    X(102, ShiftRight, ">>", "i(ii)\0", 0xC00000, 2)                             \
    X(112, Atan2, "atan2", "f(ff)\0", 0xC00000, 2)                               \
    X(113, Pow, "pow", "f(ff)\0", 0x1C00000, 2)                                  \
    X(114, Hypot, "hypot", "f(ff)\0", 0x4C00000, 2)                              \
    X(115, Hypot2, "hypot2", "f(ff)\0", 0x4C00000, 2)                            \
    X(116, Leg, "leg", "f(ff)\0", 0xC00000, 2)                                   \
    X(128, Rows, "rows", "i(i)\0i(f)\0i(s)\0", 0x400000, 1)                      \
    X(129, Cols, "cols", "i(i)\0i(f)\0i(s)\0", 0x400000, 1)                      \
    X(130, Transpose, "transpose", PW_OP_NUM1, 0x400000, 1)                      \
    X(131, Negate, "-", PW_OP_NUM1, 0x400000, 1)                                 \
    X(132, Atoi, "atoi", "i(s)\0", 0x400000, 1)                                  \
    X(133, Atof, "atof", "f(s)\0", 0x400000, 1)                                  \
    X(134, Strlen, "strlen", "i(s)\0", 0x400000, 1)                              \
    X(135, Inverse, "inverse", PW_OP_NUM1, 0x400000, 1)                          \
    X(144, Row, "row", "f(fi)\0i(ii)\0", 0x400000, 2)                            \
    X(145, Col, "col", "f(fi)\0i(ii)\0", 0x400000, 2)                            \
    X(146, Strcmp, "strcmp", "i(ss)\0", 0x400000, 2)                             \
    X(160, Srand, "srand", PW_OP_NUM1, 0x12000000, 1)                            \
    X(161, Clock, "clock", "i()\0", 0, 0)                                        \
    X(162, Time, "time", "i()\0", 0, 0)                                          \
    X(163, Exit, "exit", "i(i)\0", 0x2000000, 1)                                 \
    X(164, Vector, "vector", "f(if)\0i(ii)\0", 0, 2)                             \
    X(165, VectorLR, "vectorLR", "f(iff)\0i(iii)\0", 0, 3)                       \
    X(166, Smooth, "smooth", "f(ff)\0", 0x400000, 2)                             \
    X(167, Map1D, "map1D", "f(ffi)\0", 0x400000, 3)                              \
    X(168, Map2D, "map2D", "f(fffi)\0", 0x400000, 4)                             \
    X(169, Resample, "resample", "f(fiii)\0", 0, 4)                              \
    X(170, Noise, "noise", "f(iii)\0", 0x12000000, 3)                            \
    X(171, Subrange, "subrange", "f(fiiii)\0i(iiiii)\0", 0, 5)                   \
    X(176, Setenv, "setenv", "v(si)\0v(sf)\0v(ss)\0", 0x2000000, 2)              \
    X(177, GetenvInt, "getenv_i", "i(s)\0", 0, 1)                                \
    X(178, GetenvFloat, "getenv_f", "f(s)\0", 0, 1)                              \
    X(179, GetenvString, "getenv_s", "s(s)\0", 0, 1)                             \
    X(192, Assign, "=", "i(ii)\0f(ff)\0s(ss)\0", 0x2000000, 2)                   \
    X(240, Jump, nullptr, nullptr, 0x2000000, 0)                                 \
    X(241, Branch, nullptr, nullptr, 0x2000000, 0)                               \
    X(242, Call, nullptr, nullptr, 0x2000000, 0)                                 \
    X(243, Return, nullptr, nullptr, 0x2000000, 0)                               \
    X(244, AliasMove, nullptr, nullptr, 0x2000000, 0)                            \
    X(245, Move, nullptr, nullptr, 0, 0)                                         \
    X(246, List, nullptr, nullptr, 0x400000, 0)                                  \
    X(255, Callback, nullptr, nullptr, 0x2000000, 0)

// kPWScriptOpAbs = 16, ... kPWScriptOpCallback = 255.
enum PWScriptOpcode : int32_t {
// Each row becomes an enumerator named after its identifier column, so kPWScriptOpMap1D is 167.
#define PW_SCRIPT_OPCODE_ENUM(code, id, name, protos, flags, args) kPWScriptOp##id = code,
    PW_SCRIPT_OPCODES(PW_SCRIPT_OPCODE_ENUM)
#undef PW_SCRIPT_OPCODE_ENUM
};

// The row form of the list; ended by a row with opcode 0.
struct PWScriptBuiltinRow {
    // The end row's 0 cannot clash with a real opcode, since the check below keeps every opcode
    // above 0.
    int32_t opcode;
    const char *name;
    // The same NUL-separated list as the row's prototypes column, nullptr for a control row.
    const char *prototypes;
};
extern const PWScriptBuiltinRow kPWScriptBuiltinTable[];

// These match the list: 81 rows with a name (16 through 192) and 8 with nullptr (240 through 255).
// A new row changes one of them.
constexpr int32_t kPWScriptNamedBuiltins = 81;
constexpr int32_t kPWScriptControlOpcodes = 8;

namespace pwscript_detail {
// The argument count the prototype list implies, so that a row whose count
// column disagrees with its prototypes does not compile.
constexpr int LastPrototypeArguments(const char *list)
{
    // Control rows pass nullptr, which counts as 0 arguments and matches their count column.
    if (!list)
        return 0;
    // Each item is measured, but only the last item's count is returned.
    int last = 0;
    // Stops at the empty item: the literal's own NUL right after the last item's NUL.
    while (*list) {
        int n = 0;
        while (list[n])
            ++n;
        // "f(fiii)" is 7 bytes long, giving 4; "i()" is 3, giving 0.
        last = n - 3;
        // Past the item and its NUL, to the next item's first byte.
        list += n + 1;
    }
    return last;
}
}  // namespace pwscript_detail

#define PW_SCRIPT_OPCODE_CHECK(code, id, name, protos, flags, args)                               \
    static_assert(pwscript_detail::LastPrototypeArguments(protos) == (args), "argument count of " #id); \
    static_assert((code) > 0 && (code) < 256, "opcode range of " #id);
// At namespace scope, so the checks run in every file that includes the header.
PW_SCRIPT_OPCODES(PW_SCRIPT_OPCODE_CHECK)
#undef PW_SCRIPT_OPCODE_CHECK
