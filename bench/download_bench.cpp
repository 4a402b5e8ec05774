// A checked download of a 512 MiB file from the local HTTPS test site, with the
// client held to one core and then to two (the site's own threads are not held):
// on one core raced against `curl -o` followed by `openssl dgst -sha256`, which
// is the same work; on two against `curl -o` alone.
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "compare.hpp"
#include "net.hpp"
#include "release_manifest/build.hpp"
#include "vorlix_testing/https_site.hpp"

namespace fs = std::filesystem;
using vorlix_bench::shell_quote;

int main(int argc, char** argv) {
    auto opts = vorlix_bench::options(argc, argv);
    const std::uint64_t file_size = opts.small ? 8ull << 20 : 512ull << 20;

    const fs::path dir = vorlix_bench::scratch() / fmt::format("vorlix-download-bench-{}", ::getpid());
    fs::create_directories(dir);
    vorlix_bench::remove_on_failure(dir);
    const fs::path source = dir / "bundle.zip";
    vorlix_bench::write_noise_file(source, file_size);
    auto digest = release_manifest::digest_file(source);
    if (!digest) vorlix_bench::fail(digest.error());
    const std::string sha256 = digest->sha256;
    const fs::path ca = dir / "test-ca.pem";
    // The site's threads start here, before the client is held to its cores.
    vorlix_testing::HttpsSite site;
    std::ofstream(ca) << site.ca_pem();
    site.serve("/downloads/bundle.zip", vorlix_testing::Reply::from_file(source));
    const auto url = site.url("/downloads/bundle.zip");

    const launcher::Network net{site.ca_pem(), std::chrono::seconds(60)};
    auto ch = launcher::Channel::make();
    const fs::path ours_file = dir / "ours.zip";
    const fs::path curl_file = dir / "curl.zip";
    const auto remove_ours = [&] { fs::remove(ours_file); };
    vorlix_bench::Side ours{"download_expecting", remove_ours, [&]() -> std::string {
                                auto r = launcher::download_expecting(url, ours_file, ch.tx,
                                                                      launcher::Expected{sha256, file_size}, net);
                                ch.rx.drain();
                                return r ? std::string() : r.error();
                            }};
    const auto curl = fmt::format("curl -sS --fail --cacert {} -o {} {}", shell_quote(ca.string()),
                                  shell_quote(curl_file.string()), shell_quote(url));
    const auto remove_curl = "rm -f " + shell_quote(curl_file.string());
    auto curl_and_dgst = vorlix_bench::command_side(
        "curl -o, then openssl dgst -sha256",
        fmt::format("{} && test \"$(openssl dgst -sha256 -r {} | cut -c1-64)\" = {}", curl,
                    shell_quote(curl_file.string()), sha256),
        remove_curl);
    auto curl_alone = vorlix_bench::command_side("curl -o alone", curl, remove_curl);

    const auto title = fmt::format("download of {} MiB", file_size >> 20);
    for (unsigned cores : {1u, 2u}) {
        if (!vorlix_bench::pin_to_cores(cores)) {
            fmt::print("{}: cannot hold the client to {} cores; skipped\n\n", title, cores);
            continue;
        }
        if (cores == 1) {
            vorlix_bench::race(title + ", client on one core", ours, curl_and_dgst, opts.rounds, file_size);
        } else {
            vorlix_bench::race(title + ", client on two cores", ours, curl_alone, opts.rounds, file_size);
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
