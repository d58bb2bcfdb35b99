// sha512 [MIB]: SHA-512 of a buffer of MIB MiB (default 64) by libsodium and by OpenSSL's
// libcrypto, each fed whole and in the 1 KiB pieces of a package download; prints the best
// of five rounds of each as "NAME SECONDS".
#include <openssl/evp.h>
#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

double best_of_five(const std::function<void()> &work)
{
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto a = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - a;
        if (d.count() < best)
            best = d.count();
    }
    return best;
}

}  // namespace

int main(int argc, char *argv[])
{
    const size_t size = size_t(argc > 1 ? std::atoi(argv[1]) : 64) << 20;
    if (sodium_init() < 0 || size == 0)
        return 2;
    std::vector<unsigned char> buffer(size);
    randombytes_buf(buffer.data(), buffer.size());
    unsigned char a[64], b[64];
    const size_t piece = 1024;

    const double sodium_whole = best_of_five([&] { crypto_hash_sha512(a, buffer.data(), buffer.size()); });
    const double sodium_pieces = best_of_five([&] {
        crypto_hash_sha512_state st;
        crypto_hash_sha512_init(&st);
        for (size_t at = 0; at < size; at += piece)
            crypto_hash_sha512_update(&st, buffer.data() + at, piece);
        crypto_hash_sha512_final(&st, a);
    });
    const double openssl_whole = best_of_five([&] {
        unsigned int n = 0;
        EVP_Digest(buffer.data(), buffer.size(), b, &n, EVP_sha512(), nullptr);
    });
    const double openssl_pieces = best_of_five([&] {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha512(), nullptr);
        for (size_t at = 0; at < size; at += piece)
            EVP_DigestUpdate(ctx, buffer.data() + at, piece);
        unsigned int n = 0;
        EVP_DigestFinal_ex(ctx, b, &n);
        EVP_MD_CTX_free(ctx);
    });
    if (std::memcmp(a, b, sizeof a) != 0) {
        std::fprintf(stderr, "sha512: the two digests differ\n");
        return 1;
    }
    std::printf("libsodium %.6f\nlibsodium_1k %.6f\nopenssl %.6f\nopenssl_1k %.6f\n", sodium_whole, sodium_pieces,
                openssl_whole, openssl_pieces);
    return 0;
}
