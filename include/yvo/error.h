#ifndef YVO_ERROR_H
#define YVO_ERROR_H

/* Error codes of the flat interface.
 *
 * Every yvo_* function that can fail returns a yvo_error_t, a 32-bit value:
 *
 *   bits 28-31  origin    0xA protocol, 0xB operation, 0xC input,
 *                         0xD connection, 0xE local system, 0xF remote system
 *   bits 24-27  severity  0 informational, 1 warning, 2 error, 3 unrecoverable
 *   bits  0-23  the error number
 *
 * 0 (yvo_e_ok) is success. A code is a failure when it is not 0 and its
 * severity bits are not 0: informational codes such as yvo_e_iterator_end
 * and yvo_e_ok_created report outcomes, not failures.
 *
 * The codes are macros rather than enumerators because C11 limits enumerator
 * values to the range of int, which the origins exceed. */

#include <yvo/export.h>

#include <stdint.h>

YVO_EXTERN_C_BEGIN

typedef uint32_t yvo_error_t;
typedef uint32_t yvo_error_origin_t;
typedef uint32_t yvo_error_severity_t;

/* Origins (bits 28-31). */
#define yvo_e_origin_protocol ((yvo_error_origin_t)0xA0000000u)
#define yvo_e_origin_operation ((yvo_error_origin_t)0xB0000000u)
#define yvo_e_origin_input ((yvo_error_origin_t)0xC0000000u)
#define yvo_e_origin_connection ((yvo_error_origin_t)0xD0000000u)
#define yvo_e_origin_system_local ((yvo_error_origin_t)0xE0000000u)
#define yvo_e_origin_system_remote ((yvo_error_origin_t)0xF0000000u)

/* Severities (bits 24-27). */
#define yvo_e_severity_info ((yvo_error_severity_t)0x00000000u)
#define yvo_e_severity_warning ((yvo_error_severity_t)0x01000000u)
#define yvo_e_severity_error ((yvo_error_severity_t)0x02000000u)
#define yvo_e_severity_unrecoverable ((yvo_error_severity_t)0x03000000u)

#define yvo_e_ok ((yvo_error_t)0x00000000u)

/* Protocol. */
#define yvo_e_invalid_protocol ((yvo_error_t)0xA3000004u)
#define yvo_e_invalid_version ((yvo_error_t)0xA3000016u)
#define yvo_e_invalid_reply ((yvo_error_t)0xA3000031u)

/* Operation: informational outcomes. */
#define yvo_e_unmatched_content ((yvo_error_t)0xB000001Eu)
#define yvo_e_element_not_found ((yvo_error_t)0xB0000025u)
#define yvo_e_element_already_exists ((yvo_error_t)0xB0000026u)
#define yvo_e_tag_already_set ((yvo_error_t)0xB0000029u)
#define yvo_e_tag_not_set ((yvo_error_t)0xB000002Au)
#define yvo_e_iterator_end ((yvo_error_t)0xB0000030u)
#define yvo_e_ok_created ((yvo_error_t)0xB0000032u)

/* Operation: warnings. */
#define yvo_e_alias_not_found ((yvo_error_t)0xB1000008u)
#define yvo_e_alias_already_exists ((yvo_error_t)0xB1000009u)
#define yvo_e_skipped ((yvo_error_t)0xB1000021u)
#define yvo_e_incompatible_type ((yvo_error_t)0xB1000022u)
#define yvo_e_container_empty ((yvo_error_t)0xB1000023u)
#define yvo_e_container_full ((yvo_error_t)0xB1000024u)
#define yvo_e_overflow ((yvo_error_t)0xB1000027u)
#define yvo_e_underflow ((yvo_error_t)0xB1000028u)
#define yvo_e_column_not_found ((yvo_error_t)0xB1000039u)

/* Operation: errors. */
#define yvo_e_conflict ((yvo_error_t)0xB200001Au)
#define yvo_e_transaction_partial_failure ((yvo_error_t)0xB200002Cu)
#define yvo_e_resource_locked ((yvo_error_t)0xB200002Du)
#define yvo_e_operation_disabled ((yvo_error_t)0xB200002Eu)
#define yvo_e_operation_not_permitted ((yvo_error_t)0xB200002Fu)
#define yvo_e_access_denied ((yvo_error_t)0xB2000037u)
#define yvo_e_query_too_complex ((yvo_error_t)0xB2000040u)
#define yvo_e_partial_failure ((yvo_error_t)0xB2000049u)

/* Input. */
#define yvo_e_buffer_too_small ((yvo_error_t)0xC100000Bu)
#define yvo_e_out_of_bounds ((yvo_error_t)0xC1000019u)
#define yvo_e_invalid_argument ((yvo_error_t)0xC2000018u)
#define yvo_e_invalid_handle ((yvo_error_t)0xC200001Cu)
#define yvo_e_reserved_alias ((yvo_error_t)0xC200001Du)
#define yvo_e_invalid_iterator ((yvo_error_t)0xC200001Fu)
#define yvo_e_entry_too_large ((yvo_error_t)0xC200002Bu)
#define yvo_e_alias_too_long ((yvo_error_t)0xC2000035u)
#define yvo_e_invalid_crypto_key ((yvo_error_t)0xC2000041u)
#define yvo_e_invalid_query ((yvo_error_t)0xC2000042u)
#define yvo_e_invalid_regex ((yvo_error_t)0xC2000043u)
#define yvo_e_unknown_user ((yvo_error_t)0xC2000044u)
#define yvo_e_uninitialized ((yvo_error_t)0xC300FFFFu)

/* Connection. */
#define yvo_e_host_not_found ((yvo_error_t)0xD2000005u)
#define yvo_e_timeout ((yvo_error_t)0xD200000Au)
#define yvo_e_connection_reset ((yvo_error_t)0xD200000Fu)
#define yvo_e_unstable_cluster ((yvo_error_t)0xD2000012u)
#define yvo_e_try_again ((yvo_error_t)0xD2000017u)
#define yvo_e_not_connected ((yvo_error_t)0xD200001Bu)
#define yvo_e_network_error ((yvo_error_t)0xD2000047u)
#define yvo_e_connection_refused ((yvo_error_t)0xD300000Eu)

/* Local system. */
#define yvo_e_network_inbuf_too_small ((yvo_error_t)0xE2000046u)
#define yvo_e_system_local ((yvo_error_t)0xE3000001u)
#define yvo_e_internal_local ((yvo_error_t)0xE3000002u)
#define yvo_e_no_memory_local ((yvo_error_t)0xE3000003u)

/* Remote system. */
#define yvo_e_clock_skew ((yvo_error_t)0xF2000036u)
#define yvo_e_login_failed ((yvo_error_t)0xF2000038u)
#define yvo_e_interrupted ((yvo_error_t)0xF2000045u)
#define yvo_e_async_pipe_full ((yvo_error_t)0xF200004Au)
#define yvo_e_system_remote ((yvo_error_t)0xF3000001u)
#define yvo_e_internal_remote ((yvo_error_t)0xF3000002u)
#define yvo_e_no_memory_remote ((yvo_error_t)0xF3000003u)
#define yvo_e_not_implemented ((yvo_error_t)0xF3000011u)
#define yvo_e_no_space_left ((yvo_error_t)0xF3000033u)
#define yvo_e_quota_exceeded ((yvo_error_t)0xF3000034u)
#define yvo_e_data_corruption ((yvo_error_t)0xF3000048u)

/* The English text of a code: a constant text that lives as long as the
 * process; never NULL, never to be freed. A code without a text of its own
 * gets the text of its origin, or "An unknown error occurred." when it has
 * no known origin. Thread safe. */
YVO_API const char * yvo_error(yvo_error_t code);

YVO_EXTERN_C_END

#endif /* YVO_ERROR_H */
