#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace quendix {

// Who is logged in, in which company, with which rights user, the company's
// price policy and formats, the system switches and the main window's
// options. The login fills them; before it they hold 0, empty and false.
// The password is not kept here: the transport keeps it for a reconnect.
struct SessionValues {
    int PUB_UserId = 0;
    int PUB_CORPNO = 0;
    QString PUB_UserName;
    // Whether the user logged on with a password (the login warns when not).
    bool PUB_HasPassword = false;
    int PUB_RightsUserId = 0;
    double PUB_LastLoginTime = 0;
    int PUB_DayLoginCount = 0;
    int PUB_LoginCount = 0;

    QString PUB_CorpName;
    uint8_t PUB_PriceType = 0;
    QString PUB_CostMethod;
    bool PUB_AllowNegativeStock = false;
    QString PUB_PriceDisplayFormat;
    QString PUB_QuantityDisplayFormat;
    QString PUB_AmountDisplayFormat;
    bool PUB_UseAllStores = false;

    QString PUB_Switches; // 16 characters "0"/"1"; switch n is character n
    QString PUB_BarcodeType;
    int PUB_BatchFrom = 0;
    int PUB_BatchTo = 0;
    int PUB_BatchReverse = 0;
    QString PUB_MainOptions; // 16 characters "0"/"1"

    // Set by the program block before the login.
    uint8_t PUB_Dlfs = 1;
    uint8_t ClientMode = 0; // 0 full client, 1 retail client
    QString PUB_EXEPATH;    // the program's folder, without a final separator

    // The login's flags: switches 1-3 as the logon read them (SetSwitches),
    // so a change in the system parameters counts from the next logon; the
    // switch text without a logon gives them as it stands.
    bool PUB_WarnShortStock() const { return logonSwitch(1); }
    bool PUB_AutoPartnerCodes() const { return logonSwitch(2); }
    bool PUB_OperationLog() const { return logonSwitch(3); }
    // Switch n (1-based) of PUB_Switches is on; false beyond its length.
    bool Switch(int n) const;
    // Option n (1-based) of PUB_MainOptions is on.
    bool MainOption(int n) const;

    // XTCS.KCBJ as 16 binary digits, most significant first, as the logon
    // reads it: the login's flags are taken from it.
    void SetSwitches(int64_t kcbj);
    // The integer "窗体参数_-1" as 16 binary digits.
    void SetMainOptions(int64_t value);
    // Blank formats fall back to "￥#.####", "#.####" and "￥#.####".
    void SetDisplayFormats(const QString &price, const QString &quantity, const QString &amount);
    // A blank type falls back to "D".
    void SetBarcodeType(const QString &type);

private:
    bool logonSwitch(int n) const;
    std::optional<std::array<bool, 3>> m_logonSwitches;
};

// A copy of the process-wide values, taken under their lock.
SessionValues Session();
// Changes the process-wide values under their lock.
void UpdateSession(const std::function<void(SessionValues &)> &change);
// Back to the values before a login (PUB_Dlfs, ClientMode and PUB_EXEPATH
// stay).
void ResetSession();

} // namespace quendix
