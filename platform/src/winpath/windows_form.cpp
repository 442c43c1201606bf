#include "winpath/windows_form.h"

namespace winpath {

std::string to_windows_form(std::string_view native) {
    std::string out(native);
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

}  // namespace winpath
