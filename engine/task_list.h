// Tasks and the priority-ordered task list that runs them twice a frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CTask {
 public:
  using StateFunc = int (CTask::*)();
  static constexpr int kStateCount = 16;

  CTask();
  virtual ~CTask() = default;
  CTask(const CTask&) = delete;
  CTask& operator=(const CTask&) = delete;

  // Runs state function [pass] unless a remove request or the hold flag
  // silences the task; returns that flag or the function's result.
  virtual int Execute(int pass);

  // Links t directly after this task.
  void InsertAfter(CTask* t);

  void SetName(std::string name) { m_Name = std::move(name); }
  const std::string& GetName() const { return m_Name; }

  // Installs a member function of a derived task in a state slot.
  template <class T>
  void SetState(int slot, int (T::*func)()) {
    if (slot >= 0 && slot < kStateCount) m_State[slot] = static_cast<StateFunc>(func);
  }
  void ClearState(int slot) {
    if (slot >= 0 && slot < kStateCount) m_State[slot] = &CTask::DoNothing;
  }
  int CallState(int slot);

  int DoNothing() { return 0; }

  int m_Hold = 0;
  int m_RemoveRequest = 0;
  int m_Owned = 0;
  std::uint32_t m_Priority = 0;
  CTask* m_Next = nullptr;
  CTask* m_Prev = nullptr;

 private:
  std::string m_Name = "DefaultName";
  StateFunc m_State[kStateCount];
};

class CTaskList {
 public:
  static constexpr std::uint32_t kHeadPriority = 0;
  static constexpr std::uint32_t kTailPriority = 0xFFFFFFFFu;

  CTaskList();
  virtual ~CTaskList();
  CTaskList(const CTaskList&) = delete;
  CTaskList& operator=(const CTaskList&) = delete;

  // 0 linked; 1 refused (priority 0xFFFFFFFF, or 0, which has no place before
  // the head); 2 already linked (nothing changes).
  int AddTask(CTask* task, std::uint32_t priority);
  int Contains(const CTask* task) const;
  void Run(int pass);
  // 2 no next task, 1 no previous task, 3 unlinked and queued for deletion
  // (owned), 0 unlinked.
  int RemoveTask(CTask* task);
  void ReapKilled();
  void BeginFrame() { ++m_FrameDepth; }
  void EndFrame();
  void DeletePending();
  void RemoveAll();

  CTask* GetHead() { return &m_Head; }
  CTask* GetTail() { return &m_Tail; }
  std::size_t PendingDeleteCount() const { return m_DeleteQueue.size(); }
  int GetFrameDepth() const { return m_FrameDepth; }

 private:
  bool IsSentinel(const CTask* t) const { return t == &m_Head || t == &m_Tail; }

  CTask m_Head;
  CTask m_Tail;
  std::vector<CTask*> m_DeleteQueue;
  int m_FrameDepth = 0;
  int m_QueuedInPass = 0;
};
