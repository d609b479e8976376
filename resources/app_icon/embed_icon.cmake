# Writes a C++ source holding the bytes of ICON as one list of byte constants,
# behind ostrel::kelvo::app_icon_png(). Run as cmake -DICON=... -DOUT=... -P.
file(READ ${ICON} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Twenty bytes a line keeps the generated file readable in a diff tool.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){20})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT}.tmp
"// Generated from resources/app_icon.png by resources/app_icon/embed_icon.cmake.
#include \"resources/app_icon.h\"

namespace ostrel::kelvo {
namespace {
constexpr unsigned char icon_bytes[${byte_count}] = {
${bytes}
};
} // namespace

std::string app_icon_png() { return std::string(reinterpret_cast<const char*>(icon_bytes), sizeof icon_bytes); }

} // namespace ostrel::kelvo
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
