// Reads and changes one profile through the installed library's C++
// interface, printing what consumer.c prints.
#include <profile/profile.hpp>

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: consumer_hpp FILE\n";
        return 2;
    }
    // Any ProfileError thrown inside this block ends the run with status 1, after its path and
    // message are printed.
    try {
        const quarnel::Profile profile(argv[1]);
        // An empty result prints the same fallbacks consumer.c passes as defaults: none for
        // strings and -1 for the port.
        std::cout << "NFS=" << profile.Value("Version", "NFS").value_or("none") << '\n';
        std::cout << "PORT=" << profile.Integer("Version", "PORT").value_or(-1) << '\n';
        std::cout << "keys:";
        const auto keys = profile.Keys("Version");
        // An empty result reads as an empty vector, so only the label is printed.
        for (const std::string& name : keys.value_or(std::vector<std::string>{})) {
            std::cout << ' ' << name;
        }
        std::cout << "\nsections:";
        const auto sections = profile.Sections();
        for (const std::string& name : sections.value_or(std::vector<std::string>{})) {
            std::cout << ' ' << name;
        }
        // An empty result prints 0.
        std::cout << "\nrule: " << quarnel::ParseWholeInteger(" -3\t").value_or(0) << '\n';
        // ADDED is read back through the same profile object right after Set.
        profile.Set("Version", "ADDED", "yes");
        std::cout << "ADDED=" << profile.Value("Version", "ADDED").value_or("none") << '\n';
    } catch (const quarnel::ProfileError& error) {
        std::cerr << "consumer_hpp: " << error.path() << ": " << error.what() << '\n';
        return 1;
    }
    return 0;
}
