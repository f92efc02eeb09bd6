// Writes the built-in demo song as a Standard MIDI File, for examples/demo.mid.
#include <cstdio>

#include "demo_song.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write-demo-midi FILE.mid\n");
        return 2;
    }
    const auto bytes = quorbell::demoSongMidiFile();
    std::FILE *file = std::fopen(argv[1], "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
