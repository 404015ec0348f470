#pragma once
// Command line, standard input and output, and error reporting shared by the probe
// executables. Header only: every .cpp in this folder becomes an executable of its own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <iterator>
#include <vector>

class ProbeIo {
public:
    ProbeIo() = delete;

    // All of stdin as little-endian float64 values; a trailing partial value is dropped.
    static std::vector<double> ReadValues()
    {
        std::vector<char> bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        std::vector<double> values(bytes.size() / sizeof(double));
        std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(values.size() * sizeof(double)),
                  reinterpret_cast<char*>(values.data()));
        return values;
    }

    // The values (a contiguous float64 container) to stdout as little-endian float64.
    template <class Values>
    static void WriteValues(const Values& values)
    {
        std::fwrite(values.data(), sizeof(double), values.size(), stdout);
    }

    // argv[index] read as a decimal integer or as a number; fallback when the command line is shorter.
    static int32_t IntegerArgument(int argc, char** argv, int index, int32_t fallback)
    {
        return argc > index ? static_cast<int32_t>(std::strtol(argv[index], nullptr, 10)) : fallback;
    }
    static double NumberArgument(int argc, char** argv, int index, double fallback)
    {
        return argc > index ? std::strtod(argv[index], nullptr) : fallback;
    }

    // The exit code of body(); an error prints its message alone on stderr
    // (so that a caller can compare it) and exits with 2.
    template <class Body>
    static int Run(Body&& body)
    {
        try {
            return body();
        } catch (const std::exception& error) {
            std::fputs(error.what(), stderr);
            return 2;
        }
    }

    // Run(body) for a probe whose first argument names what to run; without it, the usage
    // line on stderr and exit code 2.
    template <class Body>
    static int RunNamed(int argc, const char* usage, Body&& body)
    {
        if (argc < 2) {
            std::cerr << "usage: " << usage << '\n';
            return 2;
        }
        return Run(body);
    }
};
