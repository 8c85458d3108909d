/* Reads and changes one profile through the installed library, from C. */
#include <stdio.h>
#include <string.h>

#include <profile/profile.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: consumer FILE\n");
        return 2;
    }
    const char* file = argv[1];
    char value[64];
    GetPrivateProfileString("Version", "NFS", "none", value, (int16_t)sizeof value, file);
    printf("NFS=%s\n", value);
    printf("PORT=%d\n", GetPrivateProfileInt("Version", "PORT", -1, file));

    /* Two bytes more than the 64 passed to the call, so the name list's closing NULs fit past the
       size the library is told about. */
    char list[64 + 2];
    const int16_t count = GetPrivateProfileString("Version", NULL, "", list, 64, file);
    printf("keys:");
    /* Steps name by name, each followed by its NUL, until the returned byte count is used up. */
    for (const char* name = list; name < list + count; name += strlen(name) + 1) {
        printf(" %s", name);
    }
    printf("\n");

    char sections[64];
    printf("sections:");
    /* The list is walked only when the returned count is below the buffer's size, and then up to
       the empty name that closes it. */
    if (ListPrivateProfileSections(sections, (int16_t)sizeof sections, file) < (int16_t)sizeof sections) {
        for (const char* name = sections; *name != '\0'; name += strlen(name) + 1) {
            printf(" %s", name);
        }
    }
    printf("\n");
    /* Spaces are skipped and reading stops at the x, so this prints -3. */
    printf("rule: %d\n", LeadingIntegerValue(" -3x"));

    if (WritePrivateProfileString("Version", "ADDED", "yes", file) != 1) {
        fprintf(stderr, "consumer: the write failed\n");
        return 1;
    }
    GetPrivateProfileString("Version", "ADDED", "none", value, (int16_t)sizeof value, file);
    printf("ADDED=%s\n", value);
    return 0;
}
