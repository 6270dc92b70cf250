/*
 * Decides whether the computer looks like one in an internet cafe by searching for known registry
 * keys and running programs. NetcafeTraces gives the ordered list, and DetectNetcafe walks it and
 * stops at the first match. The list opens with keys, so a match among those returns before the
 * process list is read.
 */
#include "stats/netcafe.h"

#include <algorithm>
#include <optional>

namespace stats {

// The list order is the order of the checks, and the vendor's own key comes last. A domain of
// "example" adds the key "\SOFTWARE\example".
std::vector<NetcafeTrace> NetcafeTraces(const std::wstring& vendorDomain) {
  using K = NetcafeTrace::Kind;
  std::vector<NetcafeTrace> traces = {
      {K::Key, L"SOFTWARE\\Hintsoft\\PubwinClient"},
      {K::Key, L"SOFTWARE\\Hintsoft\\pubwin"},
      {K::Key, L"SOFTWARE\\Sicent\\wx2004Clt"},
      {K::Key, L"SOFTWARE\\MpSoft\\smenu"},
      {K::Key, L"SOFTWARE\\Microsoft\\jingzu"},
      {K::Key, L"SOFTWARE\\iCafe8"},
      {K::Key, L"SOFTWARE\\Goyoo\\i8desk"},
      {K::Key, L"SOFTWARE\\Hintsoft1\\XunShanPro"},
      {K::Key, L"SOFTWARE\\SyncExpertNetBar"},
      {K::Key, L"SOFTWARE\\EYOOCLIENTSTATUS"},
      {K::Key, L"SOFTWARE\\Richtech"},
      {K::Key, L"SOFTWARE\\杭州顺网信息技术有限公司\\网维大师蝌蚪娱乐平台"},
      {K::Key, L"SOFTWARE\\Sicent\\WxAdv"},
      {K::Key, L"SOFTWARE\\Grabsun\\Netsense"},
      {K::Process, L"娱乐中心.exe"},
      {K::Process, L"网吧游戏外挂总管管理器.exe"},
      {K::Process, L"QQmenu.exe"},
      {K::Process, L"Txwu.exe"},
      {K::Process, L"网吧游戏管理专家2006.exe"},
      {K::Process, L"connetbar.exe"},
      {K::Key, L"SOFTWARE\\MpSoft\\scon"},
      {K::Process, L"wbc.exe"},
      {K::Process, L"sunflowerTools.exe"},
      {K::Key, L"SOFTWARE\\MpSoft\\VOD"},
      {K::Process, L"LBSserver.exe"},
      {K::Key, L"\\QvodNetBar\\install"},
      {K::Process, L"TLnbLdr.exe"},
      {K::Process, L"DeepinStatus.exe"},
      {K::Key, L"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\网升游戏更新客户端"},
  };
  // With no domain the key would be "\SOFTWARE\" itself, which any system
  // with a software folder has.
  if (!vendorDomain.empty()) traces.push_back({K::Key, L"\\SOFTWARE\\" + vendorDomain});
  return traces;
}

bool DetectNetcafe(const platform::SystemKeys& keys, platform::MachineInfo& machine,
                   const std::wstring& vendorDomain) {
  // Reading the process list walks every running process, so it is read
  // once, at the first process trace, and sorted for the lookups after it.
  std::optional<std::vector<std::wstring>> names;
  // This is separate from `names` because the listing can fail and leave `names` without a value.
  // Testing `names` alone would then repeat the listing at each process trace.
  bool listed = false;
  for (const auto& trace : NetcafeTraces(vendorDomain)) {
    if (trace.kind == NetcafeTrace::Kind::Key) {
      if (keys.KeyExists(trace.name)) return true;
      continue;
    }
    if (!listed) {
      listed = true;
      names = machine.RunningProcessNames();
      if (names) std::sort(names->begin(), names->end());
    }
    // The search relies on the sort above and matches whole names, not parts of them. After a
    // failed listing the process traces are passed over, and the remaining keys are still checked.
    if (names && std::binary_search(names->begin(), names->end(), trace.name)) return true;
  }
  return false;
}

}  // namespace stats
