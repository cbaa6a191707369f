#pragma once
// The desktop's secret store through libsecret (the Secret Service of GNOME Keyring, KWallet...).

namespace orbo {

// Makes secret_get / secret_set use the Secret Service. A desktop without one answers
// "secret_store_unavailable" to each call, and the page keeps its own copy.
void use_libsecret_store();

}  // namespace orbo
