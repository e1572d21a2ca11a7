// Class descriptions: the class message registers the class afresh on the connection, and each of its
// parameter descriptions then adds its kind, in list order; current parameter values of the class are
// packed by those kinds.

#include <memory>
#include <new>
#include <vector>

#include "RecordApi/ParameterDescription.h"
#include "RecordApi/RecordSend.h"
#include "RecordApi/Text.h"
#include "zel/Catalog.h"
#include "zel/RecordApi.h"

// Builds a class description from its caller's setter and push calls, then sends it as a sequence
// of messages. The record owns its parameter records through shared pointers, while callers hold
// plain pointers to them for adding names. The calls go in the order new, zero, setters and
// pushes, send, delete. Sending reads the record without changing it, so it can be sent again.
struct sClassParUnitedDescEx
{
    ZELF_CLASS_DESC_EX image; // left as allocated until zero_sClassParUnitedDescEx
    std::vector<std::shared_ptr<sParDescEx>> params;
};

namespace
{
constexpr uint32_t CONNECTION_TYPE = 2;
}

extern "C"
{

    ZEL_API sClassParUnitedDescEx* new_sClassParUnitedDescEx()
    {
        // Default-initialisation after a plain allocation constructs the vector but does not clear
        // the image, so zero_sClassParUnitedDescEx must run before the image is read.
        void* memory = ::operator new(sizeof(sClassParUnitedDescEx));
        return new (memory) sClassParUnitedDescEx;
    }

    ZEL_API void zero_sClassParUnitedDescEx(sClassParUnitedDescEx* record)
    {
        record->image = ZELF_CLASS_DESC_EX{};
        record->params.clear();
    }

    ZEL_API void delete_sClassParUnitedDescEx(sClassParUnitedDescEx* record)
    {
        delete record;
    }

    ZEL_API void set_sClassParUnitedDescEx_class_code(sClassParUnitedDescEx* record, const char* text)
    {
        zel::recordapi::CopyText(record->image.class_code, text);
    }

    ZEL_API void set_sClassParUnitedDescEx_market_id(sClassParUnitedDescEx* record, int32_t value)
    {
        record->image.market_id = value;
    }

    // Returns a pointer that push_sClassParUnitedDescEx_par_desc_names takes to add names. Later
    // pushes do not move the parameter, since the vector holds pointers, but clearing, zeroing or
    // deleting the record ends its life.
    ZEL_API sParDescEx* push_sClassParUnitedDescEx_par_desc(sClassParUnitedDescEx* record, uint8_t par_id,
                                                            uint16_t flags, const char* db_name,
                                                            uint16_t scale, uint32_t par_info,
                                                            uint32_t par_info_ex)
    {
        auto param = std::make_shared<sParDescEx>();
        zero_sParDescEx(param.get());
        set_sParDescEx_par_id(param.get(), par_id);
        set_sParDescEx_flags(param.get(), flags);
        set_sParDescEx_db_name(param.get(), db_name);
        set_sParDescEx_scale(param.get(), scale);
        set_sParDescEx_par_info(param.get(), par_info);
        set_sParDescEx_par_info_ex(param.get(), par_info_ex);
        record->params.push_back(param);
        return param.get();
    }

    ZEL_API void push_sClassParUnitedDescEx_par_desc_names(sParDescEx* record, uint16_t lang_id,
                                                           const char* short_name, const char* long_name,
                                                           const char* enum_desc)
    {
        push_sParDescEx_name_desc(record, lang_id, short_name, long_name, enum_desc);
    }

    // Drops the parameters whole, not just their names, and leaves the class code and market id in
    // place. Pointers from earlier pushes are dead afterwards.
    ZEL_API void clear_sClassParUnitedDescEx_name_desc_list(sClassParUnitedDescEx* record)
    {
        record->params.clear();
    }

    ZEL_API uint32_t send_class_desc_ex(uint32_t handle, const sClassParUnitedDescEx* record)
    {
        return zel::recordapi::WithOpenSlot(
            handle,
            [&](cTCPEntryPoint& entry)
            {
                // A zeroed body that takes only the code and the market id; nothing else of the
                // image goes out.
                ZELF_CLASS_DESC_EX body{};
                zel::recordapi::CopyText(body.class_code, record->image.class_code);
                body.market_id = record->image.market_id;
                uint32_t result = ZEL_OK;
                // On a connection of another type nothing is sent or registered, yet the result
                // stays ZEL_OK and the log line is still written.
                if (entry.get_connection_type() == CONNECTION_TYPE)
                {
                    result = entry.sendmsg(N_ZELF_CLASS_MAGIC_EX, &body, true);
                    // The class is registered only once its message has gone out, so a failed send
                    // adds nothing to the connection.
                    if (result == ZEL_OK)
                        entry.add_class(body.class_code);
                }
                entry.log("class desc: %s, %d", body.class_code, body.market_id);
                return result;
            });
    }

    ZEL_API uint32_t send_sClassParUnitedDescEx(uint32_t handle, const sClassParUnitedDescEx* record)
    {
        uint32_t result = send_class_desc_ex(handle, record);
        // Stops at the first failure: if the second of three parameters fails, the third and the
        // closing message are not sent, and that failure is returned.
        for (size_t i = 0; result == ZEL_OK && i < record->params.size(); ++i)
            result = send_sParDescEx(handle, record->params[i].get());
        if (result == ZEL_OK)
            result = send_ECLASS_MAGIC(handle);
        return result;
    }

} // extern "C"
