#include "session/login_provider.h"

namespace quillmar {

void LoginProvider::setIsLoggedIn(bool isLoggedIn) {
    isLoggedIn_ = isLoggedIn;
    Q_EMIT isLoggedInChanged(isLoggedIn_);
}

}  // namespace quillmar
