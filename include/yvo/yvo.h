#ifndef YVO_YVO_H
#define YVO_YVO_H

/* The flat interface of the Kestrune client library: include this header and
 * link with -lyvo. Every function returns or reports through plain C types. */

#include <yvo/admin.h>
#include <yvo/batch_push.h>
#include <yvo/blob.h>
#include <yvo/cluster.h>
#include <yvo/direct.h>
#include <yvo/entry_info.h>
#include <yvo/entry_type.h>
#include <yvo/error.h>
#include <yvo/expiry.h>
#include <yvo/export.h>
#include <yvo/handle.h>
#include <yvo/integer.h>
#include <yvo/log.h>
#include <yvo/node.h>
#include <yvo/operation.h>
#include <yvo/options.h>
#include <yvo/prefix.h>
#include <yvo/query.h>
#include <yvo/query_result.h>
#include <yvo/raw_table.h>
#include <yvo/reader.h>
#include <yvo/removal.h>
#include <yvo/tag.h>
#include <yvo/ts.h>
#include <yvo/value_records.h>
#include <yvo/version.h>

#endif /* YVO_YVO_H */
