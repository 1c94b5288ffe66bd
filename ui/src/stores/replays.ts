import { defineStore } from 'pinia'
import type { ReplayRecord } from '../records'
import { useTickedList } from './tickedList'

// What movri-vsp-ctl replay reports of the replays it runs, read on every
// statistics tick while there is a pair: a replay leaves no mark on its
// pair's record, so any pair may have one.
export const useReplaysStore = defineStore('replays', () => {
  const { records, refresh, init } = useTickedList<ReplayRecord>('vsp_replays', () => true)

  function replayOf(id: string): ReplayRecord | undefined {
    return records.value.find((record) => record.id === id)
  }

  return { records, replayOf, refresh, init }
})
