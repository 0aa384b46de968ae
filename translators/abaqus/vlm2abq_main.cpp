// VLM2ABQ without the translator shell: VLM2ABQ PROBLEM OUTPUT writes
// OUTPUT.INP from the model database PROBLEM.*; message boxes go to stderr
// and answer as in hidden mode.
#include <cstdio>
#include <iostream>

#include "modeldb/record_store.h"
#include "translators/abaqus/abaqus_export.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: VLM2ABQ PROBLEM OUTPUT\n";
        return 2;
    }
    abaqusexport::ShellServices services;
    services.message_box = [](const std::string& text, int) {
        std::string shown = text;
        for (char& c : shown)
            if (c == '\r') c = '\n';
        std::cerr << shown << "\n";
        return 5;
    };
    abaqusexport::translate_problem(argv[1], argv[2], services);
    return 0;
}
