// A native program with a data race, run as the GoogleTest binaries are: the
// sanitizer must end it at the report, before the line below is printed.
#include <cstdio>

extern "C" int lumo_test_data_race();

int main()
{
    lumo_test_data_race();
    std::puts("ran on after the report");
    return 0;
}
