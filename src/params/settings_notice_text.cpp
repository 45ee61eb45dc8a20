#include "params/settings_notice_text.h"

#include "app/translate.h"

namespace vexlo::params {

namespace {

using Kind = SettingsNotice::Kind;

wxString bound(double value) {
    return app::utf8(boundText(value));
}

wxString joined(const std::vector<std::string>& keys) {
    wxString text;
    for (const std::string& key : keys) {
        if (!text.empty())
            text += ", ";
        text += app::utf8(key);
    }
    return text;
}

wxString notOnBoardText(const std::vector<std::string>& keys) {
    return keys.empty() ? wxString() : "\n" + _("这块板子没有以下参数，未写入：") + joined(keys);
}

/// Two sentences of the status line: a blank between them, none after a Chinese full stop.
wxString sentences(const wxString& first, const wxString& second) {
    if (first.empty() || first.Last().GetValue() >= 0x3000)
        return first + second;
    return first + " " + second;
}

NoticeText both(const wxString& text) {
    return {text, text};
}

wxString restartAdvice(LoaderSign loader) {
    if (loader == LoaderSign::BootText) {
        return _(
            "板子停在下载模式（收到了 ESP32 的启动信息“waiting for download”），所以不回答。"
            "请按开发板的 EN/RST 键，或关闭激光机电源再打开，然后重新连接。");
    }
    return _(
        "刚更新过固件的板子可能还停在下载模式：请按开发板的 EN/RST 键，或关闭激光机电源再"
        "打开，然后重新连接。");
}

wxString fileProblem(const SettingsNotice& notice) {
    const wxString path = app::utf8(notice.path);
    const wxString detail = notice.detail.empty() ? wxString() : "\n" + app::utf8(notice.detail);
    switch (notice.fileError) {
        case SettingsFileError::TooLarge:
            return _("文件太大，不是参数文件（最大 1 MB）：") + path;
        case SettingsFileError::NotText:
            return _("这不是文本文件，无法导入：") + path;
        default:
            return (notice.writingFile ? _("无法写入文件：") : _("无法读取文件：")) + path + detail;
    }
}

wxString writeRefusal(const SettingRow& row, ValueCheck check) {
    const wxString key = app::utf8(row.key);
    switch (check) {
        case ValueCheck::Empty:
            return _("Please input value");
        case ValueCheck::NotZeroOrOne:
            return key + _(" must 0 or 1, 0 for false and 1 for true");
        case ValueCheck::NotWhole:
            return key + _(" must be a whole number");
        default:
            if (row.minimumExcluded) {
                return wxString::Format(_("%s must be above %s and at most %s"), key,
                                        bound(row.minimum), bound(row.maximum));
            }
            return wxString::Format(_("%s must between %s and %s"), key, bound(row.minimum),
                                    bound(row.maximum));
    }
}

NoticeText writeStopped(const SettingsNotice& notice) {
    wxString reason;
    switch (notice.stop) {
        case SettingsNotice::Stop::ListingRefused:
            reason = wxString::Format(_("板子拒绝了读取参数的请求（%s），无法备份。"),
                                      app::utf8(notice.reply));
            break;
        case SettingsNotice::Stop::ListingSilent:
            reason = _("板子没有发回参数列表（5 秒内没有收到 ok），无法备份。");
            break;
        case SettingsNotice::Stop::ListingUnknown:
            reason = _("板子的参数列表中没有任何已知的参数，无法备份。");
            break;
        case SettingsNotice::Stop::BackupFailed:
            reason = notice.detail.empty()
                         ? wxString::Format(_("无法保存备份文件 %s"), app::utf8(notice.path))
                         : wxString::Format(_("无法保存备份文件 %s：%s"), app::utf8(notice.path),
                                            app::utf8(notice.detail));
            break;
        case SettingsNotice::Stop::LinkClosed:
            reason = _("连接在备份之前断开了。");
            break;
    }
    const wxString text = wxString::Format(_("没有写入任何参数：%s"), reason);
    if (notice.stop == SettingsNotice::Stop::ListingSilent)
        return {text, text + "\n" + restartAdvice(notice.loader)};
    return both(text);
}

NoticeText writeEnded(const SettingsNotice& notice) {
    const wxString backup = app::utf8(notice.path);
    const wxString skipped = notOnBoardText(notice.keys);
    if (notice.succeeded) {
        return {wxString::Format(_("已写入 %d 个参数。写入前的参数备份在 %s"),
                                 static_cast<int>(notice.count), backup),
                _("写入成功") + skipped};
    }
    wxString text = _("写入失败");
    if (notice.linkClosed)
        text << "\n" << _("连接已断开");
    text << "\n" << _("已写入的参数个数：") << notice.count << " / " << notice.results.size();
    std::vector<std::string> notSent;
    for (const SettingWriteResult& result : notice.results) {
        const wxString key = app::utf8(result.setting.key);
        switch (result.status) {
            case SettingWriteResult::Status::Rejected:
                text << "\n" << key << ": " << app::utf8(result.reply);
                break;
            case SettingWriteResult::Status::NoAnswer:
                text << "\n" << key << ": " << _("板子没有应答");
                break;
            case SettingWriteResult::Status::NotSent:
            case SettingWriteResult::Status::Pending:
                notSent.push_back(result.setting.key);
                break;
            case SettingWriteResult::Status::Accepted:
                break;
        }
    }
    if (!notSent.empty())
        text << "\n" << _("以下参数没有发送：") << joined(notSent);
    return {wxString::Format(_("写入失败。写入前的参数备份在 %s"), backup), text + skipped};
}

NoticeText listingTaken(const SettingsNotice& notice) {
    wxString text = wxString::Format(_("已从板子读取 %d 个参数。"), static_cast<int>(notice.count));
    if (!notice.keys.empty())
        text = sentences(text, wxString::Format(_("此板无此参数：%s。"), joined(notice.keys)));
    if (notice.kept > 0) {
        text = sentences(
            text, wxString::Format(
                      _("保留了你输入或导入的 %d 个数值（已标出），按“写入”后才会写入板子。"),
                      static_cast<int>(notice.kept)));
    }
    return {text, wxString()};
}

NoticeText exported(const SettingsNotice& notice) {
    wxString text = wxString::Format(_("参数已导出到 %s，共 %d 个。"), app::utf8(notice.path),
                                     static_cast<int>(notice.count));
    if (!notice.keys.empty())
        text = sentences(text, wxString::Format(_("此板无此参数：%s。"), joined(notice.keys)));
    if (notice.unknown.empty())
        return {text, wxString()};
    // A backup that lacks values the user may take for complete: say which.
    const wxString unknown =
        wxString::Format(_("以下参数没有数值，未导出：%s。"), joined(notice.unknown));
    return {
        sentences(text, unknown),
        text + "\n" + unknown + "\n" + _("要导出完整的备份，请先连接板子读取参数（或按“刷新”）。")};
}

NoticeText imported(const SettingsNotice& notice, const SettingsCatalogue& catalogue) {
    const wxString status =
        wxString::Format(_("已从 %s 导入 %d 个参数。按“写入”之前，不会写入板子。"),
                         app::utf8(notice.path), static_cast<int>(notice.count));
    if (notice.unknown.empty() && notice.lines == 0 && notice.refused.empty() &&
        notice.keys.empty()) {
        return {status, wxString()};
    }
    wxString text;
    text << _("已导入的参数个数：") << notice.count;
    if (!notice.keys.empty())
        text << "\n" << _("这块板子没有以下参数，未导入：") << joined(notice.keys);
    if (!notice.unknown.empty())
        text << "\n" << _("参数表中没有的键（已跳过）：") << joined(notice.unknown);
    if (notice.lines > 0)
        text << "\n" << _("没有“键=值”的行（已跳过）：") << notice.lines;
    if (!notice.refused.empty()) {
        text << "\n" << _("以下导入的数值不允许，已在表格中标出，写入前请改正：");
        for (std::size_t index : notice.refused) {
            const SettingRow& row = catalogue[index];
            text << "\n"
                 << app::utf8(row.key) << "=" << app::utf8(row.value) << " (" << allowedText(row)
                 << ")";
        }
    }
    return {status, text};
}

}  // namespace

wxString allowedText(const SettingRow& row) {
    if (row.kind == SettingKind::Bool)
        return _("0 或 1");
    if (row.minimumExcluded)
        return wxString::Format(_("大于 %s、不超过 %s"), bound(row.minimum), bound(row.maximum));
    if (row.whole)
        return wxString::Format(_("%s 到 %s 的整数"), bound(row.minimum), bound(row.maximum));
    return wxString::Format(_("%s 到 %s"), bound(row.minimum), bound(row.maximum));
}

wxString cellCheckText(const SettingRow& row, ValueCheck check) {
    switch (check) {
        case ValueCheck::Ok:
            return wxString();
        case ValueCheck::Empty:
            return _("Please input value");
        case ValueCheck::AboveMaximum:
        case ValueCheck::BelowMinimum:
        case ValueCheck::NotANumber:
            return wxString::Format(row.minimumExcluded
                                        ? _("Please change value above %s and at most %s")
                                        : _("Please change value between %s and %s"),
                                    bound(row.minimum), bound(row.maximum));
        case ValueCheck::NotZeroOrOne:
            return _("Please change value 0 or 1, 0 for false and 1 for true");
        case ValueCheck::NotWhole:
            return _("Please input a whole number");
    }
    return wxString();
}

NoticeText noticeText(const SettingsNotice& notice, const SettingsCatalogue& catalogue) {
    switch (notice.kind) {
        case Kind::Reading:
            return {_("正在读取板子的参数……"), wxString()};
        case Kind::ListingTaken:
            return listingTaken(notice);
        case Kind::ListingUnknown:
            return {_("板子的参数列表中没有本表的任何参数。"), wxString()};
        case Kind::ListingRefused:
            return both(_("板子拒绝了读取参数的请求：") + app::utf8(notice.reply));
        case Kind::ListingSilent: {
            const wxString silent = _("板子没有发回参数列表（5 秒内没有收到 ok）。");
            const wxString advice = restartAdvice(notice.loader);
            if (notice.loader == LoaderSign::BootText)
                return both(sentences(silent, advice));
            return both(sentences(silent, _("请检查连接，然后按“刷新”重试。")) + "\n" + advice);
        }
        case Kind::PortLost:
            return both(wxString::Format(
                _("与板子的连接断开了（%s）。板子可能被拔掉了；请检查连接，然后重新连接。"),
                app::utf8(notice.detail)));
        case Kind::NotConnected:
            return {wxString(), _("请先连接")};
        case Kind::BusyWriting:
            return {wxString(), _("正在写入参数，请等写入结束")};
        case Kind::RefreshWhileWriting:
            return {wxString(), _("正在写入参数，请等写入结束后再刷新")};
        case Kind::BusyReading:
            return {wxString(), _("正在读取板子的参数，请等读取结束后再写入")};
        case Kind::ValueRefused:
            return {wxString(), writeRefusal(catalogue[notice.row], notice.check)};
        case Kind::NothingToWrite:
            return both(
                _("还没有可写入的数值：既没有从板子读取过参数，也没有导入参数文件。请按“刷新”读取"
                  "板子的参数，或导入参数文件。"));
        case Kind::BackingUp:
            return {_("正在读取板子当前的参数，写入前先备份……"), wxString()};
        case Kind::WriteStopped:
            return writeStopped(notice);
        case Kind::NothingDiffers: {
            const wxString text = _("无需写入：板子上的参数与表格中的数值相同。");
            return {text, text + notOnBoardText(notice.keys)};
        }
        case Kind::Writing:
            return {wxString::Format(_("写入前的参数已备份到 %s，正在写入 %d 个参数……"),
                                     app::utf8(notice.path), static_cast<int>(notice.count)),
                    wxString()};
        case Kind::WriteEnded:
            return writeEnded(notice);
        case Kind::NothingToExport:
            return both(
                _("还没有可导出的数值：既没有从板子读取过参数，也没有导入或输入过数值。请先连接"
                  "板子读取参数（或按“刷新”）。"));
        case Kind::Exported:
            return exported(notice);
        case Kind::FileFailed:
            return both(fileProblem(notice));
        case Kind::ImportedNothing: {
            wxString text = _("文件中没有可用的参数，什么也没有导入：") + app::utf8(notice.path);
            if (!notice.keys.empty())
                text << "\n" << _("这块板子没有以下参数，未导入：") << joined(notice.keys);
            return both(text);
        }
        case Kind::Imported:
            return imported(notice, catalogue);
    }
    return {};
}

}  // namespace vexlo::params
