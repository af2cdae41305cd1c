// feed_list
