// The module's trace provider and the eight components that send trace messages. A trace
// consumer needs these to turn (source identifier, message number, arguments) into text;
// the module itself carries no message texts.
#pragma once

#include "zrn/export.h"

namespace ZRNConfigManager {

struct trace_source_info {
  const char* component;  // the class or area that sends the messages
  const char* guid;       // its message source identifier, in registry form
};

inline constexpr const char* trace_provider_control_guid = "{ECC76112-826B-503C-9282-5F116367D428}";

// Indexed by ZRNConfigManager::tracing::trace_source.
inline constexpr trace_source_info trace_sources[] = {
    {"CloudConfigClient", "{62B2A303-1FE3-3C44-59E7-7087EB6AA9DA}"},
    {"config_manager_interface", "{3CF57EF6-0A29-323F-5257-7F564C9952FA}"},
    {"config_requester", "{97DB11E6-8850-37F3-E097-8859F29D7EFD}"},
    {"config_store_manager", "{78D3AD68-BC03-38A3-517D-2EA90BCD3215}"},
    {"payload", "{37F030D6-726C-30E1-46A2-6FC061812ACE}"},
    {"PollingProcessor", "{7EC5D553-0C3B-30EF-698A-94D7189A1DDA}"},
    {"signature_validator", "{3E886E7C-074F-3BCE-033E-C7EF18A70E53}"},
    {"base64", "{F73FFE1A-C794-3D9F-6D16-03489F312153}"},
};

inline constexpr const char* trace_level_names[] = {"none", "critical", "error", "warning", "information"};

}  // namespace ZRNConfigManager
