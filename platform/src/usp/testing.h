// Test seam of the script layer: make a chosen call fail.
#pragma once

namespace usp::testing {

enum class Call { ScriptStringAnalyse, ScriptStringCpToX, Count };

// While alive, every call of kind `call` fails (E_FAIL) after `after` calls that succeed.
class FailCall {
public:
    explicit FailCall(Call call, int after = 0);
    ~FailCall();
    FailCall(const FailCall&) = delete;
    FailCall& operator=(const FailCall&) = delete;

private:
    Call call_;
};

}  // namespace usp::testing
