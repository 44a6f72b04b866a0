// IDX data and label files: byte and file codecs, and the partitioned and labelled views.
#pragma once

#include <utility>

#include <platform/bytestring.hpp>
#include <platform/list.hpp>
#include <platform/types.hpp>

#include "Data/IDX/Internal.hpp"

namespace Data::IDX {

using Internal::DoubleVector;
using Internal::IDXContentType;
using Internal::IDXData;
using Internal::idxDimensions;
using Internal::IDXDouble;
using Internal::idxDoubleContent;
using Internal::IDXDoubles;
using Internal::IDXFloat;
using Internal::IDXInt;
using Internal::idxIntContent;
using Internal::IDXInts;
using Internal::IDXLabels;
using Internal::IDXShort;
using Internal::IDXSignedByte;
using Internal::idxType;
using Internal::IDXUnsignedByte;
using Internal::IntVector;
using Internal::isIDXIntegral;
using Internal::isIDXReal;
using Internal::partitionedData;

using platform::FilePath;
using platform::Int;
using platform::LazyByteString;
using platform::List;
using platform::Maybe;

// ---- views -------------------------------------------------------------------------------------

// The items along the first dimension, as Int or Double vectors.
List<IntVector> partitionedIntData(const IDXData& d);
List<DoubleVector> partitionedDoubleData(const IDXData& d);

// The items paired with their labels, or Nothing when the counts differ.
Maybe<List<std::pair<Int, IntVector>>> labeledIntData(const IDXLabels& labels, const IDXData& d);
Maybe<List<std::pair<Int, DoubleVector>>> labeledDoubleData(const IDXLabels& labels, const IDXData& d);

// ---- codecs ------------------------------------------------------------------------------------

// The array at the start of the bytes, or Nothing when they are too short or carry an unknown
// type code. Bytes after the array are ignored.
Maybe<IDXData> decodeIDX(const LazyByteString& bytes);
// The bytes of the array, produced chunk by chunk on demand.
LazyByteString encodeIDX(const IDXData& d);
// Reads the whole file, closes it, and decodes it; I/O errors are thrown as platform::IOError.
Maybe<IDXData> decodeIDXFile(const FilePath& path);
// Writes the encoding to the file (created or truncated), closing it also when writing fails.
void encodeIDXFile(const IDXData& d, const FilePath& path);

// The same for label lists: a 4-byte header (not checked on reading), the count, then one
// unsigned byte per label. Nothing when the bytes are too short; the file forms raise
// platform::IOError on input/output failures.
Maybe<IDXLabels> decodeIDXLabels(const LazyByteString& bytes);
LazyByteString encodeIDXLabels(const IDXLabels& labels);
Maybe<IDXLabels> decodeIDXLabelsFile(const FilePath& path);
void encodeIDXLabelsFile(const IDXLabels& labels, const FilePath& path);

}  // namespace Data::IDX
