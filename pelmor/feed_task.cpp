// feed_task
