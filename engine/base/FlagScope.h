// TFlagScope: a flag set for as long as a scope lives and put back as it was when the scope ends, however it
// ends.
#pragma once

namespace engine {

class TFlagScope {
public:
    TFlagScope(bool& flag, bool value) noexcept : flag_(flag), before_(flag) { flag_ = value; }
    ~TFlagScope() { flag_ = before_; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& flag_;
    bool before_;
};

}  // namespace engine
