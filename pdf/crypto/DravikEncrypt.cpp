#include "pdf/crypto/DravikEncrypt.h"

#include <string.h>  // explicit_bzero

#include <cstdint>
#include <utility>

namespace brinvale {
namespace {

// The whole cipher state lives on the stack of one call and is wiped before it returns.
struct TRC4State {
    uint8_t S[256];
    uint8_t I = 0;
    uint8_t J = 0;
};

void RC4Schedule(TRC4State& state, std::string_view key) {
    for (int i = 0; i < 256; ++i) state.S[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (size_t i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + state.S[i] + static_cast<uint8_t>(key[i % key.size()]));
        std::swap(state.S[i], state.S[j]);
    }
}

uint8_t RC4Next(TRC4State& state) {
    state.I = static_cast<uint8_t>(state.I + 1);
    state.J = static_cast<uint8_t>(state.J + state.S[state.I]);
    std::swap(state.S[state.I], state.S[state.J]);
    return state.S[static_cast<uint8_t>(state.S[state.I] + state.S[state.J])];
}

}  // namespace

std::string RC4Crypt(std::string_view Key, std::string_view Data) {
    if (Key.empty()) return {};
    TRC4State state;
    RC4Schedule(state, Key);
    std::string result(Data);
    for (char& c : result) c = static_cast<char>(static_cast<uint8_t>(c) ^ RC4Next(state));
    explicit_bzero(&state, sizeof state);
    return result;
}

}  // namespace brinvale
