// The double-ended queue that holds the records' boolean sequences and value lists.
// It allocates nothing while empty and small blocks when not, so a save full of empty or
// short sequences cannot make the tool allocate far more than the file's size.
#pragma once

#include <boost/container/deque.hpp>
#include <boost/container/options.hpp>

template <typename T>
using SaveDeque =
    boost::container::deque<T, void,
                            boost::container::deque_options_t<boost::container::block_bytes<128>>>;
