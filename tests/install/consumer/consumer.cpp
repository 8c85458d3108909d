// Reads and changes one profile through the installed library, from C++.
#include <profile/profile.h>

#include <array>
#include <iostream>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: consumer FILE\n";
        return 2;
    }
    const char* file = argv[1];
    std::array<char, 64> value{};
    GetPrivateProfileString("Version", "NFS", "none", value.data(), static_cast<int16_t>(value.size()), file);
    std::cout << "NFS=" << value.data() << '\n';
    std::cout << "PORT=" << GetPrivateProfileInt("Version", "PORT", -1, file) << '\n';

    // Two bytes past the 64 passed to the call, room for the list's closing NULs.
    std::array<char, 64 + 2> list{};
    const int16_t count = GetPrivateProfileString("Version", nullptr, "", list.data(), 64, file);
    std::cout << "keys:";
    // The view covers exactly the count bytes returned; each pass cuts the next name at its NUL
    // and drops it together with that NUL, so the loop ends when the names are used up.
    for (std::string_view rest(list.data(), static_cast<std::size_t>(count)); !rest.empty();) {
        const std::string_view name = rest.substr(0, rest.find('\0'));
        std::cout << ' ' << name;
        rest.remove_prefix(name.size() + 1);
    }
    std::cout << '\n';

    std::array<char, 64> sections{};
    std::cout << "sections:";
    // A count at or above the buffer's size leaves the line empty; otherwise names are read up to
    // the empty one that ends the list.
    if (ListPrivateProfileSections(sections.data(), static_cast<int16_t>(sections.size()), file) <
        static_cast<int16_t>(sections.size())) {
        for (const char* name = sections.data(); *name != '\0'; name += std::string_view(name).size() + 1) {
            std::cout << ' ' << name;
        }
    }
    std::cout << '\n';
    std::cout << "rule: " << LeadingIntegerValue(" -3x") << '\n';

    // Any result but 1 counts as a failure and ends the run with status 1 before the read-back.
    if (WritePrivateProfileString("Version", "ADDED", "yes", file) != 1) {
        std::cerr << "consumer: the write failed\n";
        return 1;
    }
    GetPrivateProfileString("Version", "ADDED", "none", value.data(), static_cast<int16_t>(value.size()), file);
    std::cout << "ADDED=" << value.data() << '\n';
    return 0;
}
