// Writes a generated Codex data folder:
// bench_generate DIR [--preset default|medium|large] [--tasks N] [--size-factor F] [--seed S]

#include "sample/codex_generator.hpp"

#include <CLI/CLI.hpp>
#include <iostream>

int main(int argc, char** argv) {
    tarnwell::bench::GeneratorOptions options;
    std::string base;
    std::string preset = "default";
    CLI::App app { "Generate a realistic Codex data folder for benchmarks" };
    app.add_option("--preset", preset, "Shape: default, medium (1.0 GiB) or large (4.8 GiB)");
    app.add_option("dir", base, "Empty or missing folder that receives codex/ and work/")
        ->required();
    app.add_option("--tasks", options.tasks, "Number of indexed tasks");
    app.add_option("--size-factor", options.size_factor, "Scale of the session file sizes");
    app.add_option("--seed", options.seed, "Random seed");
    CLI11_PARSE(app, argc, argv);
    tarnwell::bench::GeneratorOptions shaped;
    if (!tarnwell::bench::apply_preset(preset, shaped)) {
        std::cerr << "unknown preset " << preset << "\n";
        return 2;
    }
    shaped.seed = options.seed;
    if (app.count("--tasks"))
        shaped.tasks = options.tasks;
    if (app.count("--size-factor"))
        shaped.size_factor = options.size_factor;
    options = shaped;
    options.base = base;
    const auto g = tarnwell::bench::generate_codex_folder(options);
    std::cout << "Codex folder: " << g.codex_root.string() << "\n"
              << "session files: " << g.session_files << " (" << g.session_bytes / 1048576.0
              << " MiB, " << g.files_over_tail << " over 4 MiB, largest "
              << g.largest_file / 1048576.0 << " MiB)\n"
              << "working folders: " << g.work_folders << " trees, " << g.work_files << " files\n";
    return 0;
}
